/*
 * Defines the call table between a user interface and the messenger core. The first eleven
 * operations are pure and must be implemented; the later ones have bodies that do no work and give
 * a fixed or trivially computed answer. Results come back as return values or through output
 * pointers, and several operations also hand out a request id. No default body writes through an
 * output pointer, so callers must initialise what they pass. Return codes differ from one
 * operation to the next, so 0 or 1 has no single meaning across the interface.
 */
#pragma once
// How the user interface drives the messenger core. Virtual only, so a host that loads the module reaches
// it without linking against it. The operations keep their fixed order (the position is in the comment).
// Each operation answers its documented default here (0, null, an empty text, an untouched list), which a
// host that never set up a messenger sees; CKeluMessenger overrides them.

#include <cstdint>
#include <set>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/file_service.h"

namespace qvx_xmpp {
// Only references to these types appear below, so declarations are enough. The class or struct
// keyword should match the real definition, because MSVC encodes it in mangled names.
class FileNotifyParam;
struct EightStringParam;
struct MessageUpdateParam;
}  // namespace qvx_xmpp

namespace ns_kelu_messager {

// The interface handles these through pointers only. Code that calls methods on them has to
// include the header that defines them.
class IKeluBuddy;
class IKeluBuddyGroup;
class IKeluGroup;
class IKeluSubscribeRequest;
class IKeluMessengerUISink;
class IKeluChatSession;
class IMessageExtension;
class IKeluBuddySearchData;
class IKeluNewFriendData;
class IKeluPublicRoomSearchData;
struct MessageSendRecord;
struct MessageSendResult;
struct GroupCreateRecord;
struct NoticeMessageRecord;
// Incomplete here. GetHotGiphy names a vector of it only through a pointer, which does not
// instantiate the vector; a default body that touched the list would need the full type.
struct GiphyInfo;
struct GiphySearchRecord;
struct GiphyPictureRequest;
struct HostCallRecord;

using TextList = std::vector<Hux::CStringW>;

// A query of the web service's file contents: valid with a text, both values non-negative and every entry
// with non-negative values and a first text.
using FileContentQueryEntry = QV_webservice::FileContentQueryEntry;
// A default-constructed query fails the rule only because its text is empty: both numbers start at
// 0, and an empty entry list passes. The struct itself enforces nothing, so whoever receives it
// has to check.
struct FileContentQuery {
  Hux::CStringW text;
  int32_t first = 0;
  int32_t second = 0;
  // Held by value, so the entry type must be complete wherever a query is created or copied. A
  // forward declaration in place of the file service header would not do.
  std::vector<FileContentQueryEntry> entries;
};

// The protected destructor is not virtual and takes no table slot, so operation 1 sits at index 0
// and operation 195 at index 194. Inserting, removing or moving an operation shifts the later ones
// for a host built against the old order. Variants have names of their own, such as
// ForwardToHostCallAPI2, instead of being overloads, which MSVC may group together in the table
// and so break the stated order.
class IKeluMessenger {
 public:
  // ---- UI listener, sign-on, idle, presence
  virtual void SetMsgUI(IKeluMessengerUISink* listener) = 0;                                // 1
  virtual int TrySignOn() = 0;                                                              // 2
  // Takes up position 3. Removing it would move every operation after it by one slot.
  virtual int ReservedOne() = 0;                                                            // 3
  // The parameters match those of IdleDetector's checks, where going away is the return value and
  // coming back is reported through back. A caller therefore has to look at both.
  virtual int CheckUserIdle(int idleMinutes, int* back, int enabled) = 0;                   // 4
  virtual int IsXmppLoggedIn() = 0;                                                         // 5
  virtual int GetXmppKickedFlag() = 0;                                                      // 6
  virtual int GetLastDisconnectFlag() = 0;                                                  // 7
  virtual Hux::CStringW& GetUserDataPath(Hux::CStringW& out, const Hux::CStringW& name) = 0;  // 8
  virtual int SetMyPresence(int state, const Hux::CStringW& statusText) = 0;                // 9
  virtual int GetMyPresence() = 0;                                                          // 10
  virtual int GetMyPresenceStatus(Hux::CStringW* text) = 0;                                 // 11
  // From here on, parameters that a default body ignores are unnamed or named only in a comment,
  // which avoids unused-parameter warnings. An override is free to name them.
  virtual int RefreshBuddyVCards(const TextList&, int /*force*/) { return 0; }               // 12
  virtual int RefreshGroupMemberVCards(const Hux::CStringW& /*groupId*/, int /*force*/) { return 0; }  // 13
  virtual int ForceRefreshBuddyVCards(const TextList&) { return 0; }                         // 14
  virtual void ReservedNoOp(const Hux::CStringW&, int) {}                                   // 15

  // ---- buddies and contact groups
  virtual IKeluBuddy* GetMyself() { return nullptr; }                                       // 16
  // The reference points to one shared empty text that outlives the call. An override must also
  // return a text that lives on, never a temporary or a local.
  virtual const Hux::CStringW& GetHostProfileBlockA() { return EmptyText(); }               // 17
  virtual const Hux::CStringW& GetHostProfileBlockB() { return EmptyText(); }               // 18
  virtual const Hux::CStringW& GetHostProfileText() { return EmptyText(); }                 // 19
  // Count and index access belong together. With the default count of 0 a loop never reaches
  // GetBuddyAt, whose default is null, so an implementation has to override both.
  virtual int GetBuddyCount() { return 0; }                                                 // 20
  virtual IKeluBuddy* GetBuddyAt(int) { return nullptr; }                                   // 21
  // The two flags are plain ints side by side, so swapping them compiles without complaint.
  virtual IKeluBuddy* GetBuddyWithJID(const Hux::CStringW&, int /*excludeOwn*/, int /*search*/) {  // 22
    return nullptr;
  }
  virtual IKeluBuddy* GetBuddyByEmail(const Hux::CStringW&) { return nullptr; }             // 23
  virtual IKeluBuddy* GetBuddyByPhone(const Hux::CStringW&) { return nullptr; }             // 24
  // The default leaves the list as it was. A caller that reuses a filled list would take old
  // entries for results, so it should pass an empty one.
  virtual int GetBuddiesOfList(const Hux::CStringW& /*key*/, TextList*) { return 0; }        // 25
  virtual int IsFriend(const Hux::CStringW&) { return 0; }                                  // 26
  virtual int IsBuddyInCustomGroup(const Hux::CStringW&) { return 0; }                      // 27
  virtual int AddBuddyToGroup(const Hux::CStringW& /*jid*/, int /*value*/, const Hux::CStringW& /*groupName*/) {  // 28
    return 0;
  }
  virtual int ResolveBuddyEmailViaHost(const Hux::CStringW&) { return 0; }                  // 29
  virtual int RequestSubscription(const Hux::CStringW&) { return 0; }                       // 30
  // Both arguments are texts, so the compiler cannot catch a group name passed as the jid. In
  // AddBuddyToGroup an int stands between the two.
  virtual int RemoveBuddyFromGroup(const Hux::CStringW& /*jid*/, const Hux::CStringW& /*groupName*/) {  // 31
    return 0;
  }
  virtual int SearchBuddyViaHost(const Hux::CStringW& /*key*/) { return 0; }                // 32
  virtual int SearchBuddyViaHost2(const Hux::CStringW&, const Hux::CStringW& /*key*/) { return 0; }  // 33
  // This getter and the next two default to null, not to an empty object, so their results need a
  // check before use.
  virtual IKeluBuddySearchData* GetSearchData() { return nullptr; }                         // 34
  virtual IKeluNewFriendData* GetNewFriendData() { return nullptr; }                        // 35
  virtual IKeluPublicRoomSearchData* GetPublicRoomSearchData() { return nullptr; }          // 36
  virtual int RespondToFriendRequest(const Hux::CStringW& /*jid*/, int /*accept*/) { return 0; }  // 37
  virtual int RemoveBuddy(const Hux::CStringW&) { return 0; }                               // 38
  // Calls IsFriend virtually, so overriding IsFriend alone changes this answer too. Overriding
  // this one leaves IsFriend as it is.
  virtual int IsFriendJID(const Hux::CStringW& jid) { return IsFriend(jid); }               // 39
  virtual int IsInFavorites(const Hux::CStringW&) { return 0; }                             // 40
  // Returned by value, so the caller may keep the text, whatever later happens to the buddy or its
  // group.
  virtual Hux::CStringW GetGroupIdOfBuddy(const Hux::CStringW&) { return {}; }              // 41
  virtual int IsBuddyInAnyGroup(const Hux::CStringW&, int /*flagA*/, int /*flagB*/) { return 0; }  // 42
  virtual int IsBuddyInContactGroups(const Hux::CStringW&) { return 0; }                    // 43
  virtual int IsBuddyInType5Group(const Hux::CStringW&) { return 0; }                       // 44
  virtual int IsInAutoAcceptGroup(const Hux::CStringW&) { return 0; }                       // 45
  virtual int IsBuddyFlag23Set(const Hux::CStringW&) { return 0; }                          // 46
  virtual int RefreshBuddyVCardIfStale(const Hux::CStringW&, int /*force*/) { return 0; }   // 47
  virtual int DownloadBuddyAvatar(const Hux::CStringW&) { return 0; }                       // 48
  virtual int QueryBuddiesOfStore(const Hux::CStringW& /*text*/, TextList*, const Hux::CStringW& /*groupId*/) {  // 49
    return 0;
  }
  // Takes the arguments of QueryBuddiesOfStore plus a limit at the end. The next operation has
  // exactly the same signature, so calling one in place of the other goes unnoticed by the
  // compiler.
  virtual int QueryBuddiesOfStoreEx(const Hux::CStringW& /*text*/, TextList*, const Hux::CStringW& /*groupId*/,  // 50
                                    int /*maxCount*/) {
    return 0;
  }
  virtual int QueryBuddiesOfStoreEx2(const Hux::CStringW& /*text*/, TextList*, const Hux::CStringW& /*groupId*/,  // 51
                                     int /*maxCount*/) {
    return 0;
  }
  virtual int QueryAllBuddiesOfStore(TextList*) { return 0; }                                // 52
  virtual int CollectBuddiesOfList(TextList*) { return 0; }                                  // 53
  // The default does not write changed, so a caller should set it to 0 before the call.
  virtual int QueryGroupsOfBuddy(const Hux::CStringW& /*groupId*/, int* /*changed*/) { return 0; }  // 54
  virtual int QueryAllGroupsOfBuddies(int* /*changed*/) { return 0; }                        // 55
  virtual int MergeSessionLists(const TextList& /*ids*/, int /*skip*/, TextList* /*out*/,  // 56
                                const Hux::CStringW& /*text*/) {
    return 0;
  }
  // The second list is passed by non-const pointer, so an override can alter it, while the first
  // is read-only. The int between them is marked unused but remains part of the signature that
  // overrides must match.
  virtual int MergeSessionLists2(const TextList& /*list1*/, int32_t /*unused*/, TextList* /*list2*/,  // 57
                                 const Hux::CStringW& /*text*/) {
    return 0;
  }
  // This operation and the next two share one signature. Their defaults touch neither the copy nor
  // the count, so a count that was not initialised stays that way.
  virtual int QueryUnreadOfSessions(const TextList& /*ids*/, TextList* /*copy*/, int* /*count*/) { return 0; }  // 58
  virtual int QueryUnreadOfSessions2(const TextList& /*ids*/, TextList* /*copy*/, int* /*count*/) { return 0; }  // 59
  virtual int QueryUnreadOfSessions3(const TextList& /*ids*/, TextList* /*copy*/, int* /*count*/) { return 0; }  // 60
  virtual int GetBuddyGroupCount() { return 0; }                                            // 61
  virtual IKeluBuddyGroup* GetBuddyGroupAt(int) { return nullptr; }                         // 62
  virtual IKeluBuddyGroup* GetBuddyGroupById(const Hux::CStringW&) { return nullptr; }      // 63
  virtual IKeluBuddyGroup* GetAddressBookGroup() { return nullptr; }                        // 64
  virtual IKeluBuddyGroup* GetFriendsGroup() { return nullptr; }                            // 65
  virtual IKeluBuddyGroup* GetFavoritesGroup() { return nullptr; }                          // 66
  virtual IKeluBuddyGroup* GetBuddyGroupOfType(int) { return nullptr; }                     // 67
  // The list receives plain pointers, so clearing or destroying it does not destroy the groups.
  virtual int CollectDirectoryGroups(std::vector<IKeluBuddyGroup*>*) { return 0; }          // 68
  virtual int CollectGroupsWithMember(const Hux::CStringW&, std::vector<IKeluBuddyGroup*>*) { return 0; }  // 69
  virtual int HasHiddenBuddyGroup() { return 0; }                                           // 70

  // ---- chat groups and sessions
  virtual int GetGroupCount() { return 0; }                                                 // 71
  virtual IKeluGroup* GetGroupAt(int) { return nullptr; }                                   // 72
  virtual IKeluGroup* GetGroupById(const Hux::CStringW&) { return nullptr; }                // 73
  // The default writes no error, so after its 0 a caller reading error sees only the value it put
  // there itself.
  virtual int CreateGroup(const TextList& /*members*/, const Hux::CStringW& /*name*/,        // 74
                          Hux::CStringW* /*requestId*/, Hux::CStringW* /*groupJid*/, int32_t* /*error*/) {
    return 0;
  }
  // The description comes straight after the name, and both are texts, so their order matters and
  // is not checked by the compiler.
  virtual int CreateGroupWithDescription(const TextList&, const Hux::CStringW& /*name*/,    // 75
                                         const Hux::CStringW& /*text*/, Hux::CStringW* /*requestId*/,
                                         Hux::CStringW* /*groupJid*/, int32_t* /*error*/) {
    return 0;
  }
  virtual int IsGroupNameTaken(const Hux::CStringW&) { return 0; }                          // 76
  // The inputs travel in one record, so a new input changes the layout of GroupCreateRecord and
  // not this signature. Both sides must still be built with the same layout.
  virtual int CreateGroupEx(const GroupCreateRecord&, Hux::CStringW* /*requestId*/,        // 77
                            Hux::CStringW* /*groupJid*/, int32_t* /*error*/) {
    return 0;
  }
  virtual int RenameGroup(const Hux::CStringW& /*groupId*/, const Hux::CStringW& /*name*/) { return 0; }  // 78
  virtual int DeleteGroup(const Hux::CStringW&) { return 0; }                               // 79
  virtual int AddGroupMembers(const Hux::CStringW&, const TextList&) { return 0; }           // 80
  virtual int RemoveGroupMember(const Hux::CStringW&, const Hux::CStringW&) { return 0; }   // 81
  virtual int RemoveGroupMembers(const Hux::CStringW&, const TextList&) { return 0; }        // 82
  virtual int LeaveGroup(const Hux::CStringW&) { return 0; }                                // 83
  virtual int AddGroupAdmins(const Hux::CStringW&, const TextList&) { return 0; }            // 84
  // The error output sits in the middle of the list, and the two option values after it are inputs
  // again.
  virtual int ModifyGroup(const Hux::CStringW& /*groupId*/, const Hux::CStringW& /*name*/,  // 85
                          const TextList& /*members*/, int32_t* /*error*/, int32_t /*optionsLow*/,
                          int32_t /*optionsHigh*/) {
    return 0;
  }
  virtual int RefreshGroupInfo(const Hux::CStringW&) { return 0; }                          // 86
  virtual int GetSessionListCount() { return 0; }                                           // 87
  virtual IKeluChatSession* GetSessionListAt(int) { return nullptr; }                       // 88
  virtual int CollectGroupSessionsInIdSetB(std::vector<IKeluChatSession*>*) { return 0; }   // 89
  // Despite its name this can return null, as the default creates nothing, so callers need the
  // same check as after FindSession.
  virtual IKeluChatSession* GetOrCreateSession(const Hux::CStringW&) { return nullptr; }    // 90
  virtual IKeluChatSession* FindSession(const Hux::CStringW&) { return nullptr; }           // 91
  virtual int GetTotalUnreadCount() { return 0; }                                           // 92
  virtual int GetMarkedUnreadCount() { return 0; }                                          // 93
  virtual int DeleteSession(const Hux::CStringW& /*sessionId*/, int /*withGroup*/) { return 0; }  // 94
  // With the default's 0 no request id was written, so the caller has no answer to wait for.
  virtual int FetchSessionHistory(const Hux::CStringW& /*sessionId*/, Hux::CStringW* /*requestId*/,
                                  int64_t /*beforeTime*/, int /*count*/) {
    return 0;
  }  // 95
  // A fresh HostCallRecord has kind -1 and no text, so IsValid is false until both are set; its
  // first number starts at 0 and already passes. The default does not look at the record.
  virtual int ForwardToHostCallAPI(int32_t /*value*/, const HostCallRecord& /*record*/) { return 0; }  // 96
  // Passes the text and three numbers as separate arguments instead of in a HostCallRecord, and
  // has no argument for the record's kind.
  virtual int ForwardToHostCallAPI2(int32_t /*value*/, const Hux::CStringW& /*text*/, int32_t /*a*/,  // 97
                                    int32_t /*b*/, int32_t /*c*/) {
    return 0;
  }
  virtual int SearchSessionsByText(const Hux::CStringW&, TextList*) { return 0; }            // 98
  virtual int SearchSessionsByText2(const Hux::CStringW&, TextList*) { return 0; }           // 99

  // ---- jid lists, id sets, session marks
  virtual int IsInJidListA(const Hux::CStringW&) { return 0; }                              // 100
  virtual int IsInJidListB(const Hux::CStringW&) { return 0; }                              // 101
  virtual int GetJidListA(TextList*) { return 0; }                                           // 102
  virtual int GetJidListB(TextList*) { return 0; }                                           // 103
  // One operation serves both directions, chosen by the int flag. There is no separate call for
  // removal.
  virtual int SetJidListAMember(const Hux::CStringW&, int /*add*/) { return 0; }            // 104
  virtual int SetJidListBMember(const Hux::CStringW&, int /*add*/) { return 0; }            // 105
  // Returns nothing, so a caller cannot tell a cleared list from a call that the default ignored.
  virtual void ClearJidListA() {}                                                           // 106
  virtual void ClearJidListB() {}                                                           // 107
  virtual int IsInGroupJidList(const Hux::CStringW&) { return 0; }                          // 108
  virtual int SetGroupJidListMember(const Hux::CStringW&, int /*add*/) { return 0; }        // 109
  virtual int GetIdSetA(TextList*) { return 0; }                                             // 110
  virtual void* ReservedNull() { return nullptr; }                                          // 111
  virtual int IsInIdSetA(const Hux::CStringW&) { return 0; }                                // 112
  // Set A has no clear operation, unlike sets B and C, so emptying it through this interface means
  // removing its members one at a time.
  virtual int SetIdSetAMember(const Hux::CStringW&, int /*add*/) { return 0; }              // 113
  // The pointer carries no length. The caller must supply an array of five int32_t values, here
  // and in GetFiveValueSetting, whose default leaves that array unchanged.
  virtual int SetFiveValueSetting(int /*kind*/, const int32_t* /*five*/) { return 0; }      // 114
  virtual int GetFiveValueSetting(int32_t* /*five*/) { return 0; }                          // 115
  virtual int GetIdSetB(TextList*) { return 0; }                                             // 116
  virtual void ClearIdSetB() {}                                                             // 117
  virtual int IsInIdSetB(const Hux::CStringW&) { return 0; }                                // 118
  virtual int SetIdSetBMember(const Hux::CStringW&, int /*add*/) { return 0; }              // 119
  virtual int GetIdSetC(TextList*) { return 0; }                                             // 120
  virtual void ClearIdSetC() {}                                                             // 121
  virtual int IsInIdSetC(const Hux::CStringW&) { return 0; }                                // 122
  virtual int SetIdSetCMember(const Hux::CStringW&, int /*add*/) { return 0; }              // 123
  virtual int GetSessionMarks(TextList*) { return 0; }                                       // 124
  virtual int IsSessionMarked(const Hux::CStringW&) { return 0; }                           // 125
  virtual int AddSessionMarks(const TextList&) { return 0; }                                 // 126
  virtual int RemoveSessionMarks(const TextList&) { return 0; }                              // 127
  virtual int ReplaceSessionMarks(const TextList&) { return 0; }                             // 128
  virtual int SetMySignature(const Hux::CStringW& /*text*/, int /*value*/) { return 0; }     // 129
  virtual int FetchUserProfile(const Hux::CStringW&, Hux::CStringW* /*requestId*/) { return 0; }  // 130

  // ---- sending
  virtual IMessageExtension* CreateMessageExtension() { return nullptr; }                   // 131
  // An extension goes back through this call and not through delete, so that the side that created
  // it also releases it. The default of CreateMessageExtension is null, so this default has
  // nothing to free.
  virtual void DestroyMessageExtension(IMessageExtension*) {}                               // 132
  // Session id, fallback and body are three texts in a row, so a mix-up compiles. The voice,
  // video, picture and file sends also begin with three texts, and there the path comes third.
  virtual int SendTextMessage(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*fallback*/,  // 133
                              const Hux::CStringW& /*body*/, Hux::CStringW* /*localId*/,
                              const TextList& /*mentions*/, IMessageExtension* /*extension*/) {
    return 0;
  }
  virtual int SendVoiceMessage(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW& /*path*/,  // 134
                               int /*mediaValue*/, Hux::CStringW* /*localId*/) {
    return 0;
  }
  virtual int SendVideoMessage(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW& /*path*/,  // 135
                               int /*mediaValue*/, Hux::CStringW* /*localId*/) {
    return 0;
  }
  virtual int SendPictureMessage(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW& /*path*/,  // 136
                                 Hux::CStringW* /*localId*/) {
    return 0;
  }
  // Answers 1 where the text, voice, video and picture sends answer 0, so one shared success test
  // does not fit all of these defaults.
  virtual int SendFileMessage(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW& /*path*/,  // 137
                              Hux::CStringW* /*localId*/) {
    return 1;
  }
  virtual int InsertLocalMessage(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*peer*/,  // 138
                                 const Hux::CStringW& /*body*/, int64_t /*time*/, int /*type*/, int /*read*/,
                                 Hux::CStringW* /*localId*/) {
    return 0;
  }
  virtual int MarkInvitationAnswered(int64_t /*meetingNumber*/) { return 0; }               // 139
  virtual int StartMeetingFromChat(const Hux::CStringW& /*groupJid*/, const Hux::CStringW& /*buddyJid*/,  // 140
                                   int64_t /*a*/, int64_t /*b*/, int64_t /*c*/) {
    return 0;
  }
  // Ignores its four arguments and answers 10. The answer is fixed, like the one from ReservedTwo.
  virtual int ReservedTen(int, int, int, int) { return 10; }                                // 141
  virtual int DeleteAllMessages() { return 0; }                                             // 142

  // ---- files
  virtual int DownloadMessageFile(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/,  // 143
                                  const Hux::CStringW& /*path*/) {
    return 0;
  }
  // Works from a file id, not from a message, and its default is 1 where DownloadMessageFile
  // answers 0.
  virtual int DownloadFile(const Hux::CStringW& /*fileId*/, const Hux::CStringW& /*path*/,  // 144
                           Hux::CStringW* /*requestId*/) {
    return 1;
  }
  virtual int RequestFileOperation(const Hux::CStringW& /*fileId*/, int /*operation*/) { return 0; }  // 145
  // Session id and local id together name the message. The send operations hand out the local id
  // through their output pointer, so the caller has to keep it for pausing, retrying or
  // cancelling.
  virtual int PauseFileTransfer(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/) {  // 146
    return 0;
  }
  virtual int RetryMessage(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/) { return 0; }  // 147
  virtual int CancelFileTransfer(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*localId*/) {        // 148
    return 0;
  }
  // The last parameter can carry this name only inside a comment, because register is a reserved
  // word in C++. An override must choose another name.
  virtual int ShareFileViaWebService(const Hux::CStringW& /*url*/, const Hux::CStringW& /*path*/, int /*value*/,  // 149
                                     Hux::CStringW* /*requestId*/, int /*register*/) {
    return 0;
  }
  virtual int CancelFileRequest(const Hux::CStringW& /*requestId*/) { return 0; }           // 150
  virtual int GetLastErrorCode() { return 0; }                                              // 151
  virtual void ClearLastErrorCode() {}                                                      // 152

  // ---- subscription requests, account values, policy, end-to-end
  virtual int HasActiveSubscriptionRequest() { return 0; }                                  // 153
  // Unanswered requests of one kind (0 received, 1 sent).
  virtual int CountSubscriptionRequestsOfKind(int) { return 0; }                            // 154
  // This is the count that goes with GetSubscriptionRequestAt. The count of a single kind covers
  // only part of the requests and is no bound for the index.
  virtual int GetSubscriptionRequestCount() { return 0; }                                   // 155
  virtual IKeluSubscribeRequest* GetSubscriptionRequestAt(int) { return nullptr; }          // 156
  virtual int DeleteSubscriptionRequest(const Hux::CStringW&) { return 0; }                 // 157
  virtual void MarkSubscriptionRequestsRead() {}                                            // 158
  virtual int64_t GetLatestSubscriptionRequestTime() { return 0; }                          // 159
  virtual int32_t GetAccountValue() { return 0; }                                           // 160
  virtual int SetAccountValue(int32_t) { return 0; }                                        // 161
  // With the default's 0 neither value is written, so a caller must not read the pair without
  // checking the return value or initialising both.
  virtual int GetValuePair(int32_t* /*first*/, int32_t* /*second*/) { return 0; }          // 162
  virtual int SetValuePair(int32_t, int32_t) { return 0; }                                  // 163
  // The default level is 1, not 0, and GetAccountPolicyLevelRaw agrees with it, so a host without
  // a messenger sees no difference between the two.
  virtual int GetAccountPolicyLevel() { return 1; }                                         // 164
  virtual Hux::CStringW GetGiphyServiceString() { return {}; }                              // 165
  virtual int GetAccountPolicyLevelRaw() { return 1; }                                      // 166
  virtual int GetHostPolicyBit60() { return 0; }                                            // 167
  virtual int IsE2EReady() { return 0; }                                                    // 168
  virtual int GetE2EState() { return 0; }                                                   // 169
  virtual int ReservedZeroThreeArgs(int, int, int) { return 0; }                            // 170
  // An empty session id gives 5 and any other text gives 30, with no look at whether the session
  // exists. Neither is 0, so a caller has to compare codes and not test for non-zero.
  // SendGiphyMessage also answers 5 for an empty id.
  virtual int CheckE2EBeforeSend(const Hux::CStringW& sessionId) { return sessionId.IsEmpty() ? 5 : 30; }  // 171
  virtual int ReservedZeroTwoArgs(int, int) { return 0; }                                   // 172
  virtual int DecryptE2EMessage(const Hux::CStringW& /*sessionId*/, const Hux::CStringW& /*messageId*/) {  // 173
    return 0;
  }
  // The default answers 30, the same code as CheckE2EBeforeSend for a non-empty session id, and
  // leaves the result record unwritten.
  virtual int SendMessageRecord(const MessageSendRecord&, MessageSendResult*) { return 30; }  // 174
  virtual int SendControlMessage(const NoticeMessageRecord&, const Hux::CStringW& /*jid*/, int /*value*/) {  // 175
    return 0;
  }
  virtual int SendControlMessageToSelf(const NoticeMessageRecord&, int /*value*/) { return 0; }  // 176
  virtual int SendControlMessageKind5() { return 0; }                                      // 177
  virtual int WebServiceCall65(const Hux::CStringW& /*text*/, int32_t /*value*/) { return 0; }  // 178
  // The numbers in the names run against the order here: 65 is at position 178 and 64 at 179.
  // Sorting them by name would swap their slots.
  virtual int WebServiceCall64(const Hux::CStringW& /*text*/, const TextList& /*list*/, int32_t /*value*/) {  // 179
    return 0;
  }
  // 1 when the web service took the query (its answer comes as OnFileQueryResultEx); 0 for an invalid one.
  virtual int QueryFileContent(const FileContentQuery& /*query*/, Hux::CStringW* /*requestId*/) { return 0; }  // 180

  // ---- GIFs
  virtual int SearchGiphy(const GiphySearchRecord&, Hux::CStringW* /*requestId*/) { return 0; }  // 181
  virtual int FetchGiphyInfoById(const Hux::CStringW& /*text*/, Hux::CStringW* /*requestId*/) { return 0; }  // 182
  virtual int CancelGiphyDownload(const Hux::CStringW& /*requestId*/) { return 0; }         // 183
  virtual int RequestGiphyPicture(const GiphyPictureRequest&, Hux::CStringW* /*requestId*/) { return 0; }  // 184
  // Has no request id, unlike FetchGiphyInfoById: the record is filled during the call or, as in
  // the default, left alone.
  virtual int GetGiphyInfo(const Hux::CStringW& /*gifId*/, GiphyInfo* /*out*/) { return 0; }  // 185
  // The test covers both ids before a code is chosen: an empty session id or an empty GIF id gives
  // 5, two non-empty ids give 1. The default sends nothing and writes no local id, so 1 here does
  // not mean a message went out.
  virtual int SendGiphyMessage(const Hux::CStringW& sessionId, const Hux::CStringW& gifId,  // 186
                               Hux::CStringW* /*localId*/) {
    return sessionId.IsEmpty() || gifId.IsEmpty() ? 5 : 1;
  }
  virtual int IsGiphyPictureCached(const Hux::CStringW&, int /*large*/) { return 0; }       // 187
  // Answers 1 with the list untouched, so a non-zero answer does not show that there are entries
  // to read.
  virtual int GetHotGiphy(std::vector<GiphyInfo>*) { return 1; }                           // 188
  virtual int ReservedTwo(int, int) { return 2; }                                           // 189

  // ---- invitations, notices and records from the server
  virtual void CancelMeetingInvitations(int64_t /*meetingNumber*/) {}                      // 190
  virtual int ProcessSubscriptionNotice(int /*kind*/, const Hux::CStringW& /*jid*/) { return 0; }  // 191
  // The sender's JID and the notice; 0 when something was applied, else 1.
  virtual int ProcessFileInfoRecord(const Hux::CStringW& /*jid*/, const qvx_xmpp::FileNotifyParam& /*notice*/) {  // 192
    return 1;
  }
  // The default is 301, as for the next operation. The 0 or 1 answer of ProcessFileInfoRecord does
  // not carry over to these two.
  virtual int ApplyMessageUpdateRecord(const qvx_xmpp::EightStringParam& /*reference*/) { return 301; }  // 193
  virtual int ApplyMessageExtensionRecord(const qvx_xmpp::MessageUpdateParam& /*update*/) { return 301; }  // 194
  // The default is 2, while GetHostPolicyBit60 defaults to 0, so despite the names the result is
  // not a plain yes or no.
  virtual int GetHostPolicyBit61() { return 2; }                                            // 195

 protected:
  // Protected, so a host cannot delete the messenger through this interface; its lifetime stays
  // with the code that owns the concrete object.
  ~IKeluMessenger() = default;

 private:
  // A static local is built on first use and lives until the program or module ends, so the
  // returned reference does not dangle. It also keeps the interface usable from this header alone,
  // with no separate definition to link. Compare the text and not its address, since separately
  // loaded modules may each have their own copy.
  static const Hux::CStringW& EmptyText() {
    static const Hux::CStringW empty;
    return empty;
  }
};

}  // namespace ns_kelu_messager
