// Paths as Windows writes them (either slash, "C:\" roots, "\\server\share"):
// the folder and the name of a path, a temporary name beside a file, and the
// one rule for whether two paths name the same file. Portable C++ (the
// module's own folder only on Windows).
#pragma once
#include <string>
#include <string_view>

namespace text {

// The folder of a path, without its final separator but keeping a drive's
// root ("C:\a\b.jpg" -> "C:\a", "C:\b.jpg" -> "C:\"); empty when the path
// names no folder.
std::wstring FolderOf(std::wstring_view path);

// The last part of a path, after its final separator ("C:\a\b.jpg" -> "b.jpg").
std::wstring NameOf(std::wstring_view path);

// "folder\~name.<tag>.tmp": a name in the same folder as the file (so that a
// rename onto it stays on one volume), plainly a leftover if a power cut ever
// strands one.
std::wstring TemporaryNameBeside(std::wstring_view path, std::wstring_view tag);

// Whether two paths name the same file, and the key under which a path
// counts once (SamePath(a, b) exactly when PathKey(a) == PathKey(b)).
//
// The rule is the one Windows uses for file names: ordinal and
// case-insensitive, each UTF-16 unit compared after the system's own
// upper-casing, with no linguistic rules (no locale, no normalisation). The
// file systems compare names that way, so it is the only rule under which
// "two names of one file" and "one file" mean the same; a lower-casing, an
// ASCII-only rule or the user's locale would each disagree with the disk on
// some name. (Builds that are not for Windows, the parser's fuzzers and native
// tests, upper-case with the C library instead.)
std::wstring PathKey(std::wstring_view path);
bool SamePath(std::wstring_view a, std::wstring_view b);

// Whether the name ends with the ending (".abm"), by the same rule.
bool EndsWithPathEnding(std::wstring_view name, std::wstring_view ending);

#ifdef _WIN32
// The folder of the running program, with its final backslash; empty when it
// cannot be read.
std::wstring ModuleFolder();
#endif

}  // namespace text
