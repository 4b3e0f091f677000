#pragma once
// The web-service stand-in's private stickers: an addition request (an uploaded file to become a sticker of
// the user) copies the web file under a new id marked as a sticker and appends that id to
// "<folder>/stickers/<user>.json", so hosts given the same folder and signed in as the same user fetch the
// same sticker list; the file server appends a picture uploaded as a sticker and takes out a removed file.
// The user is the one the stand-in last signed in; without one, an addition fails with result 1, and a file
// the folder does not hold with 4304. The list is read bounded and id by id: a file that is not a sticker
// list answers an empty list and is replaced by the next addition.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "tools/kchat-host/file_server.h"

namespace hux_test {
class FakeWebService;
}  // namespace hux_test
namespace QV_webservice {
class BaseRequest;
}  // namespace QV_webservice

class StandInStickerStore : public StandInFileServer::StickerList {
 public:
  // `user`: the signed-in user, kept up to date by the stand-in. The file server makes the sticker's copy and
  // answers the sticker-list fetches from this store.
  StandInStickerStore(hux_test::FakeWebService& ws, std::ostream& out, std::string folder,
                      std::shared_ptr<const std::string> user, StandInFileServer& files);
  ~StandInStickerStore() override;
  StandInStickerStore(const StandInStickerStore&) = delete;
  StandInStickerStore& operator=(const StandInStickerStore&) = delete;

  // The sticker ids of a sticker-list file's text, in stored order; empty for anything else.
  static std::vector<std::string> ParseStickers(const std::string& text);
  // The signed-in user's stickers.
  std::vector<std::string> Load() const override;
  bool Add(const std::string& webFileId) override;
  void Remove(const std::string& webFileId) override;

 private:
  void Answer(QV_webservice::BaseRequest* request);
  std::string PathOfUser() const;
  bool Save(const std::vector<std::string>& ids) const;

  hux_test::FakeWebService& ws_;
  std::ostream& out_;
  std::string folder_;
  std::shared_ptr<const std::string> user_;
  StandInFileServer& files_;
};
