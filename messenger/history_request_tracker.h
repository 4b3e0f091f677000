#pragma once
// The history requests the messenger waits for, fed by the history messages the XMPP session hands over.
// As built it is a shell: history fetches are not built, so no request is ever pending; it keeps its
// container and listener for when they are. Main thread only.

namespace ns_kelu_messager {

class IKeluMessageContainer;
class IKeluMessengerUISink;

class CHistoryRequestTracker {
 public:
  void SetContainers(IKeluMessageContainer* messages) { messages_ = messages; }
  void SetUISink(IKeluMessengerUISink* ui) { ui_ = ui; }
  // Forgets every pending request.
  void Clear() {}

  IKeluMessageContainer* Messages() const { return messages_; }
  IKeluMessengerUISink* UISink() const { return ui_; }

 private:
  IKeluMessageContainer* messages_ = nullptr;
  IKeluMessengerUISink* ui_ = nullptr;
};

}  // namespace ns_kelu_messager
