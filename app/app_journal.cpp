#include "app/app_journal.h"

namespace {
std::vector<std::string>* g_journal = nullptr;
}

void SetAppJournal(std::vector<std::string>* journal) { g_journal = journal; }

void AppJournal(const char* step) {
  if (g_journal) g_journal->emplace_back(step);
}
