#pragma once
// The one shape every synced kind of data travels in: an entity holding a list of items of one sync
// type, an owning holder with value semantics, and a change pairing an operation with an entity.
// Every hand-over copies; two holders or changes never share an entity.

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "hux/cstring.h"
#include "sync/mark_unread_item.h"
#include "sync/call_history_record.h"
#include "sync/ps_record.h"
#include "sync/sync_types.h"

namespace ns_kelu_syncer {

class SyncEntity {
 public:
  SyncEntity() = default;
  virtual ~SyncEntity() = default;
  // A new entity of the same dynamic type, type id and payload; the caller owns it.
  virtual SyncEntity* Clone() const = 0;

  int32_t typeId = 0;

 protected:
  SyncEntity(const SyncEntity&) = default;
  SyncEntity& operator=(const SyncEntity&) = default;
};

template <int32_t Type>
struct SyncItemOf;
template <>
struct SyncItemOf<kSyncTypeSticker> {
  using type = Hux::CStringW;  // sticker file id
};
template <>
struct SyncItemOf<kSyncTypeCallHistory> {
  using type = CallHistoryRecord;
};
template <>
struct SyncItemOf<kSyncTypeMarkUnread> {
  using type = MarkUnreadItem;
};
template <int32_t Type>
  requires(Type == kSyncTypeMucNotify || (Type >= kSyncTypeOverallConfig && Type <= kSyncTypeDndNow))
struct SyncItemOf<Type> {
  using type = SyncRecord;
};

template <int32_t Type>
using SyncItem = typename SyncItemOf<Type>::type;

template <int32_t Type>
class SyncEntityImp : public SyncEntity {
 public:
  using Item = SyncItem<Type>;

  SyncEntityImp() = default;
  SyncEntity* Clone() const override { return new SyncEntityImp(*this); }

  std::vector<Item> payload;

 private:
  SyncEntityImp(const SyncEntityImp&) = default;
};

// Owns one entity (or none); copying clones it.
class SyncEntityHolder {
 public:
  SyncEntityHolder() = default;
  explicit SyncEntityHolder(SyncEntity* owned) : entity_(owned) {}
  SyncEntityHolder(const SyncEntityHolder& o) : entity_(o.entity_ ? o.entity_->Clone() : nullptr) {}
  SyncEntityHolder(SyncEntityHolder&&) noexcept = default;
  SyncEntityHolder& operator=(const SyncEntityHolder& o) {
    if (this != &o) entity_.reset(o.entity_ ? o.entity_->Clone() : nullptr);
    return *this;
  }
  SyncEntityHolder& operator=(SyncEntityHolder&&) noexcept = default;

  SyncEntity* get() const { return entity_.get(); }
  explicit operator bool() const { return entity_ != nullptr; }
  // Takes ownership of `owned`, deleting what was held.
  void reset(SyncEntity* owned = nullptr) { entity_.reset(owned); }
  int ReleaseOwnedObject() {
    entity_.reset();
    return 0;
  }

 private:
  std::unique_ptr<SyncEntity> entity_;
};

using SyncEntityList = std::vector<SyncEntityHolder>;

class SyncChange {
 public:
  // Keeps a clone of the holder's entity (none when it holds none).
  SyncChange(int32_t operation, const SyncEntityHolder& entity) : operation(operation), entity(entity) {}

  int32_t operation;  // kSyncOpAdd, kSyncOpUpdate or kSyncOpDelete
  SyncEntityHolder entity;
};

using SyncChangeList = std::vector<SyncChange>;

// A new entity of the type holding a copy of the items in order; the caller owns it.
template <int32_t Type>
SyncEntityImp<Type>* CreateSyncEntity(const std::vector<SyncItem<Type>>& items) {
  auto* entity = new SyncEntityImp<Type>();
  entity->typeId = Type;
  entity->payload = items;
  return entity;
}

template <int32_t Type>
SyncEntityHolder MakeSyncEntity(const std::vector<SyncItem<Type>>& items) {
  return SyncEntityHolder(CreateSyncEntity<Type>(items));
}

// True when the held entity is exactly a SyncEntityImp<Type> (its stored type id is not consulted);
// the out list is then replaced by its payload, else left as it was.
template <int32_t Type>
bool ExtractSyncItems(const SyncEntityHolder& holder, std::vector<SyncItem<Type>>& out) {
  const SyncEntity* entity = holder.get();
  if (!entity || typeid(*entity) != typeid(SyncEntityImp<Type>)) return false;
  out = static_cast<const SyncEntityImp<Type>*>(entity)->payload;
  return true;
}

inline bool ExtractStickerItems(const SyncEntityHolder& holder, std::vector<Hux::CStringW>& out) {
  return ExtractSyncItems<kSyncTypeSticker>(holder, out);
}
inline bool ExtractMarkUnreadItems(const SyncEntityHolder& holder, std::vector<MarkUnreadItem>& out) {
  return ExtractSyncItems<kSyncTypeMarkUnread>(holder, out);
}

}  // namespace ns_kelu_syncer
