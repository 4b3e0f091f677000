#pragma once
// A record of the application object's construction and destruction steps, kept only while a test
// installs a journal. A test may also have a call made at each step, to act between two of them.

#include <functional>
#include <string>
#include <vector>

void SetAppJournal(std::vector<std::string>* journal);
void SetAppJournalObserver(std::function<void(const std::string& step)> observer);
void AppJournal(const char* step);
