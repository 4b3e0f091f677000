#pragma once
// A record of the application object's construction and destruction steps, kept only while a test
// installs a journal.

#include <string>
#include <vector>

void SetAppJournal(std::vector<std::string>* journal);
void AppJournal(const char* step);
