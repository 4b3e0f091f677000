#pragma once
// The web-service stand-in's store of the messages each user marked unread: the marked-list requests (1040)
// are answered from "<folder>/marks/<user>.json", so hosts given the same folder and signed in as the same
// user see each other's marks. A change request adds or removes its (session, server time) pairs; a list
// request answers every pair, grouped by session. The user is the one the stand-in last signed in; without
// one, requests fail with result 1. The file is read bounded and checked value by value: a file that is not
// a marks file answers an empty list and is replaced by the next change.

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hux_test {
class FakeWebService;
}  // namespace hux_test
namespace QV_webservice {
class BaseRequest;
}  // namespace QV_webservice

class StandInMarkStore {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // `user`: the signed-in user, kept up to date by the stand-in.
  StandInMarkStore(hux_test::FakeWebService& ws, std::ostream& out, std::string folder,
                   std::shared_ptr<const std::string> user);
  ~StandInMarkStore();
  StandInMarkStore(const StandInMarkStore&) = delete;
  StandInMarkStore& operator=(const StandInMarkStore&) = delete;

  // The stored pairs of a marks file's text, in stored order; empty for anything else.
  static Pairs ParseMarks(const std::string& text);

 private:
  void Answer(QV_webservice::BaseRequest* request);
  std::string PathOfUser() const;
  Pairs Load() const;
  bool Save(const Pairs& pairs) const;

  hux_test::FakeWebService& ws_;
  std::ostream& out_;
  std::string folder_;
  std::shared_ptr<const std::string> user_;
};
