/*
 * Reports each step first to the installed journal, then to the observer; either may be absent,
 * and the vector stays its installer's property.
 */
#include "app/app_journal.h"

namespace {
std::vector<std::string>* g_journal = nullptr;
std::function<void(const std::string&)> g_observer;
}  // namespace

void SetAppJournal(std::vector<std::string>* journal) { g_journal = journal; }

void SetAppJournalObserver(std::function<void(const std::string& step)> observer) { g_observer = std::move(observer); }

void AppJournal(const char* step) {
  if (g_journal) g_journal->emplace_back(step);
  if (g_observer) g_observer(step);
}
