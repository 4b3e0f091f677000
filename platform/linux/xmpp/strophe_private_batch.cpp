// Batched private-storage requests over jabber:iq:private. The service's batch namespace has no place on a stock
// server: every inner request becomes its own private-storage element, named by its element and key. A store's
// inner requests change entries of an element (add, remove, update, matched by their "v"); private storage only
// replaces an element whole, so the element is read, changed and written back. The batch's outcome is one answer,
// as for a single request: OnPrivateStoreResult (0 once every element is written, 1 when any step failed), and for
// a fetch OnPrivateStoreFetched with one group per inner request, in order.

#include <algorithm>
#include <string>
#include <utility>

#include "hux/log.h"
#include "hux/string_convert.h"
#include "qvx_xmpp/private_store_request.h"
#include "qvx_xmpp/strophe_answers.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

const char* ElementName(const std::string& element) { return element.empty() ? "data" : element.c_str(); }

// The stored element (name and namespace) of a private-storage answer; null when the answer has no query.
// A query without the element means nothing is stored under it: `element` is then null and the answer true.
bool FindPrivateElement(xmpp_stanza_t* answer, const std::string& name, const std::string& ns,
                        xmpp_stanza_t** element) {
  *element = nullptr;
  xmpp_stanza_t* query = answer ? xmpp_stanza_get_child_by_name_and_ns(answer, "query", kNsPrivate) : nullptr;
  if (!query) return false;
  *element = xmpp_stanza_get_child_by_name_and_ns(query, ElementName(name), ns.c_str());
  return true;
}

std::string EntryKey(const PrivateStoreValueMap& entry) {
  const auto it = entry.find("v");
  return it == entry.end() ? std::string() : it->second;
}

// One inner store request applied to the element's entries, as the service's own server does.
void ApplyStoreOp(int32_t code, const std::string& text, const PrivateStoreValueMap& elementValues,
                  const std::vector<PrivateStoreValueMap>& entries, PrivateStoreFetchedGroup* group) {
  for (const auto& [name, value] : elementValues) group->values[name] = value;
  const bool remove = code == kPSStoreRemove || text == "remove";
  for (const PrivateStoreValueMap& entry : entries) {
    auto at = std::find_if(group->items.begin(), group->items.end(),
                           [&](const PrivateStoreValueMap& e) { return EntryKey(e) == EntryKey(entry); });
    if (remove) {
      if (at != group->items.end()) group->items.erase(at);
    } else if (at != group->items.end()) {
      *at = entry;
    } else {
      group->items.push_back(entry);
    }
  }
}

}  // namespace

namespace strophe {

void ReadPrivateGroup(xmpp_stanza_t* element, PrivateStoreFetchedGroup* group) {
  *group = PrivateStoreFetchedGroup();
  if (!element) return;
  auto readAttributes = [](xmpp_stanza_t* e, PrivateStoreValueMap* out) {
    const int count = xmpp_stanza_get_attribute_count(e);
    if (count <= 0) return;
    std::vector<const char*> attrs(static_cast<size_t>(count) * 2);
    const int filled = xmpp_stanza_get_attributes(e, attrs.data(), count * 2);
    for (int i = 0; i + 1 < filled; i += 2) {
      if (attrs[i] && attrs[i + 1] && std::string(attrs[i]) != "xmlns") (*out)[attrs[i]] = attrs[i + 1];
    }
  };
  readAttributes(element, &group->values);
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(element); c; c = xmpp_stanza_get_next(c)) {
    if (xmpp_stanza_is_text(c)) continue;
    PrivateStoreValueMap entry;
    readAttributes(c, &entry);
    group->items.push_back(std::move(entry));
  }
}

void FillPrivateElement(xmpp_ctx_t* ctx, xmpp_stanza_t* element, const PrivateStoreValueMap& values,
                        const std::vector<PrivateStoreValueMap>& entries) {
  auto setAttributes = [](xmpp_stanza_t* e, const PrivateStoreValueMap& map) {
    for (const auto& [name, value] : map) {
      if (!name.empty() && name != "xmlns") xmpp_stanza_set_attribute(e, name.c_str(), value.c_str());
    }
  };
  setAttributes(element, values);
  for (const auto& entry : entries) setAttributes(AddChild(ctx, element, "item"), entry);
  // A server keeps an element only with content (prosody stores one without children as nothing), so a value
  // carried in attributes alone gets a blank text; the reader skips text.
  if (entries.empty() && !values.empty()) {
    xmpp_stanza_t* blank = xmpp_stanza_new(ctx);
    xmpp_stanza_set_text(blank, " ");
    xmpp_stanza_add_child_ex(element, blank, 0);
  }
}

}  // namespace strophe

bool ReadPrivateStoreAnswer(const std::string& stanza, const std::string& element, const std::string& ns,
                            PrivateStoreFetchedGroup* group) {
  *group = PrivateStoreFetchedGroup();
  PrivateStoreFetchedGroup read;
  if (!ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) {
        xmpp_stanza_t* found = nullptr;
        if (!FindPrivateElement(parsed, element, ns, &found)) return false;
        ReadPrivateGroup(found, &read);
        return true;
      })) {
    return false;
  }
  *group = std::move(read);
  return true;
}

int32_t StropheClient::RunBatchPSFetch(BatchPSFetchRequest* request, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  if (!request) return kXmppBadInput;
  PrivateBatch batch;
  for (const PSFetchRequest* inner : request->requests) {
    if (!inner || inner->key.empty()) return kXmppBadInput;
    batch.slots.push_back({inner->element, inner->key, {}, {}});
  }
  return QueuePrivateBatch(std::move(batch), requestId);
}

int32_t StropheClient::RunBatchPSStore(BatchPSStoreRequest* request, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!Connected()) return kXmppNotLoggedIn;
  if (!request) return kXmppBadInput;
  PrivateBatch batch;
  batch.store = true;
  for (const PSStoreRequest* inner : request->requests) {
    if (!inner || inner->key.empty()) return kXmppBadInput;
    // The inner requests on one element change it in their order, in one read and one write.
    auto slot = std::find_if(batch.slots.begin(), batch.slots.end(), [&](const PrivateBatchSlot& s) {
      return s.key == inner->key && s.element == inner->element;
    });
    if (slot == batch.slots.end()) slot = batch.slots.insert(batch.slots.end(), {inner->element, inner->key, {}, {}});
    slot->ops.push_back({inner->operationCode, inner->operationText, inner->elementValues, inner->entries});
  }
  return QueuePrivateBatch(std::move(batch), requestId);
}

int32_t StropheClient::QueuePrivateBatch(PrivateBatch batch, Hux::CStringW* requestId) {
  batch.requestId = Hux::FromUtf8(NextId());
  if (requestId) *requestId = batch.requestId;
  privateBatches_.push_back(std::move(batch));
  RunNextPrivateBatch();
  return 0;
}

void StropheClient::RunNextPrivateBatch() {
  if (privateBatches_.empty() || privateBatches_.front().running) return;
  PrivateBatch& batch = privateBatches_.front();
  batch.running = true;
  batch.awaited = batch.slots.size();
  if (batch.slots.empty()) {
    // Nothing to read or write: answered as done, after the caller has kept the request under its id.
    const PrivateBatch done = std::move(batch);
    privateBatches_.pop_front();
    Defer([this, done] {
      if (!clientSink_) return;
      if (done.store) {
        clientSink_->OnPrivateStoreResult(done.requestId, 0);
      } else {
        clientSink_->OnPrivateStoreFetched(done.requestId, PrivateStoreFetchResult());
      }
    });
    RunNextPrivateBatch();
    return;
  }
  for (size_t i = 0; i < batch.slots.size(); ++i) SendPrivateBatchIq(batch, i, false);
}

void StropheClient::SendPrivateBatchIq(const PrivateBatch& batch, size_t slot, bool write) {
  const PrivateBatchSlot& s = batch.slots[slot];
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, write ? "set" : "get", id.c_str());
  xmpp_stanza_t* element =
      AddChild(ctx_, AddChild(ctx_, iq, "query", kNsPrivate), ElementName(s.element), s.key.c_str());
  if (write) FillPrivateElement(ctx_, element, s.group.values, s.group.items);
  Pending pending;
  pending.kind = Pending::kPrivateBatch;
  pending.requestId = batch.requestId;
  pending.batchSlot = slot;
  pending.batchWrite = write;
  SendIq(iq, std::move(pending));
}

void StropheClient::OnPrivateBatchAnswer(Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  // Only the batch that runs now: the answers of one that already failed have nothing left to do.
  if (privateBatches_.empty() || privateBatches_.front().requestId != pending.requestId) return;
  PrivateBatch& batch = privateBatches_.front();
  if (pending.batchSlot >= batch.slots.size()) return;
  PrivateBatchSlot& slot = batch.slots[pending.batchSlot];
  if (ok && !pending.batchWrite) {
    xmpp_stanza_t* element = nullptr;
    if (FindPrivateElement(stanza, slot.element, slot.key, &element)) {
      ReadPrivateGroup(element, &slot.group);
    } else {
      Hux::LogWarning("xmpp", "the private element %s of %s came back unreadable", slot.key, ownBareJid_);
      ok = false;
    }
  }
  if (!ok) {
    const Hux::CStringW id = batch.requestId;
    privateBatches_.pop_front();
    RunNextPrivateBatch();
    if (clientSink_) clientSink_->OnPrivateStoreResult(id, 1);
    return;
  }
  if (--batch.awaited > 0) return;
  if (batch.store && !pending.batchWrite) {
    for (PrivateBatchSlot& s : batch.slots) {
      for (const PrivateBatchOp& op : s.ops) ApplyStoreOp(op.code, op.text, op.elementValues, op.entries, &s.group);
    }
    batch.awaited = batch.slots.size();
    for (size_t i = 0; i < batch.slots.size(); ++i) SendPrivateBatchIq(batch, i, true);
    return;
  }
  const PrivateBatch done = std::move(batch);
  privateBatches_.pop_front();
  RunNextPrivateBatch();
  if (!clientSink_) return;
  if (done.store) {
    clientSink_->OnPrivateStoreResult(done.requestId, 0);
    return;
  }
  PrivateStoreFetchResult fetched;
  for (const PrivateBatchSlot& s : done.slots) fetched.groups.push_back(s.group);
  clientSink_->OnPrivateStoreFetched(done.requestId, fetched);
}

}  // namespace qvx_xmpp
