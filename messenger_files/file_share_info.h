#pragma once
// The places a server file was shared to. One share info per web file id, owned by the data
// store's file-info cache; the info owns its actions.

#include <cstdint>
#include <list>

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IKeluShareAction {
 public:
  virtual ~IKeluShareAction() = default;
  virtual IKeluShareAction* Clone() const = 0;
  virtual void SetRowId(int32_t rowId) = 0;
  virtual int32_t GetRowId() const = 0;
  virtual void SetShareTime(int64_t time) = 0;
  virtual int64_t GetShareTime() const = 0;
  virtual void SetSharedSessionId(const Hux::CStringW& id) = 0;
  virtual Hux::CStringW GetSharedSessionId() const = 0;
  virtual void SetWebFileId(const Hux::CStringW& id) = 0;
  virtual Hux::CStringW GetWebFileId() const = 0;
  virtual void SetThirdText(const Hux::CStringW& text) = 0;
  virtual Hux::CStringW GetThirdText() const = 0;
};

class IKeluFileShareInfo {
 public:
  using ActionList = std::list<IKeluShareAction*>;

  virtual ~IKeluFileShareInfo() = default;
  virtual IKeluFileShareInfo* Clone() const = 0;
  virtual void SetWebFileId(const Hux::CStringW& id) = 0;
  virtual Hux::CStringW GetWebFileId() const = 0;
  virtual uint64_t GetActionCount() const = 0;
  // Null when the index is not below the count.
  virtual IKeluShareAction* GetActionAt(uint64_t index) const = 0;
  virtual ActionList& GetActionList() = 0;
  // Deletes the current actions and takes ownership of the given ones.
  virtual void ReplaceActions(const ActionList& actions) = 0;
  // Takes ownership; null is ignored.
  virtual void AddAction(IKeluShareAction* action) = 0;
  // Deletes every entry equal to the pointer; 0 only for null.
  virtual int RemoveAction(IKeluShareAction* action) = 0;
  virtual void ClearActions() = 0;
  // Sorts the list by share time, earliest first, and answers the first; null when empty.
  virtual IKeluShareAction* GetEarliestAction() = 0;
};

class CKeluFileShareAction : public IKeluShareAction {
 public:
  CKeluFileShareAction() = default;

  IKeluShareAction* Clone() const override;
  void SetRowId(int32_t rowId) override { row_id_ = rowId; }
  int32_t GetRowId() const override { return row_id_; }
  void SetShareTime(int64_t time) override { share_time_ = time; }
  int64_t GetShareTime() const override { return share_time_; }
  void SetSharedSessionId(const Hux::CStringW& id) override { session_id_ = id; }
  Hux::CStringW GetSharedSessionId() const override { return session_id_; }
  void SetWebFileId(const Hux::CStringW& id) override { web_file_id_ = id; }
  Hux::CStringW GetWebFileId() const override { return web_file_id_; }
  void SetThirdText(const Hux::CStringW& text) override { third_text_ = text; }
  Hux::CStringW GetThirdText() const override { return third_text_; }

  // Equal share time, session id, web file id and third text; the row id does not count.
  bool IsSame(const CKeluFileShareAction& other) const;

 private:
  int32_t row_id_ = -1;
  int64_t share_time_ = 0;
  Hux::CStringW session_id_;
  Hux::CStringW web_file_id_;
  Hux::CStringW third_text_;
};

class CKeluFileShareInfo : public IKeluFileShareInfo {
 public:
  CKeluFileShareInfo() = default;
  ~CKeluFileShareInfo() override;
  CKeluFileShareInfo(const CKeluFileShareInfo&) = delete;
  CKeluFileShareInfo& operator=(const CKeluFileShareInfo&) = delete;

  IKeluFileShareInfo* Clone() const override;
  void SetWebFileId(const Hux::CStringW& id) override { web_file_id_ = id; }
  Hux::CStringW GetWebFileId() const override { return web_file_id_; }
  uint64_t GetActionCount() const override { return actions_.size(); }
  IKeluShareAction* GetActionAt(uint64_t index) const override;
  ActionList& GetActionList() override { return actions_; }
  void ReplaceActions(const ActionList& actions) override;
  void AddAction(IKeluShareAction* action) override;
  int RemoveAction(IKeluShareAction* action) override;
  void ClearActions() override;
  IKeluShareAction* GetEarliestAction() override;

  // Same web file id, same number of actions, and each action here has an equal one there (any
  // position); an action of another class makes them differ.
  bool IsSame(const CKeluFileShareInfo& other) const;

  // Grows with every change of any share info's actions through the operations above (building a
  // copy and deletion aside), so a holder of files ordered by their shares can tell when to look
  // again. Changes made another way are followed by the data store's share-info event.
  static uint64_t ChangeCount();

 private:
  void ClearOwnedActions();

  Hux::CStringW web_file_id_;
  ActionList actions_;  // owned
};

}  // namespace ns_kelu_messager
