#pragma once
// What the web-service stand-in's per-user stores (marks, stickers) share: a user names a file only through
// a plain name, a stored file is read bounded, and one is written beside and renamed so a host reading at
// the same time sees the old text or the new one whole.

#include <string>

// The user's file name: anything but a plain name character becomes '_'; never empty, never a dot file.
std::string SafeUserFileName(const std::string& user);
// The whole file when it holds at most `maxBytes`; false when it is missing, unreadable or larger.
bool ReadBoundedFile(const std::string& path, size_t maxBytes, std::string* text);
// Creates the folder, writes "<path>.partial" and renames it to the path.
bool WriteFileWhole(const std::string& folder, const std::string& path, const std::string& text);
