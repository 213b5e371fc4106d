#pragma once
// File-name look-up, renames and safe rewrites.
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::sys {

// ASCII letters compared without regard to case; other bytes as they are.
char AsciiLower(char ch);
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The path of the existing file that path names: path itself when it exists,
// else the one entry of its folder whose name matches path's last component
// with ASCII letters compared case-insensitively. nullopt when there is none
// or more than one such entry.
std::optional<std::string> FindExistingFile(const std::string& path);
// FindExistingFile(path), or path unchanged when nothing matches.
std::string ResolveExistingPath(const std::string& path);

// Whether anything (a link too, not followed) is at path.
bool EntryExists(const std::string& path);

// The folder part of path including its trailing "/" (empty for a bare
// name), and the last component.
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);
// The name of the file family of path: its last component without the part
// from the last ".", ASCII letters in upper case.
std::string FamilyBaseName(const std::string& path);

// Whether two folder paths name one folder: the same folder on disk when
// both exist ("/x", "/x/" and a link to /x alike; "/x" and "/X" are two
// folders), else the same text once trailing "/" are set aside. An empty
// path names no folder.
bool SameFolder(const std::string& a, const std::string& b);

// Renames from to to, refusing (false, errno EEXIST) when to exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// A name that nothing in its folder has (ASCII case aside): firstChoice,
// else firstChoice with the last character of its name replaced by 2, 3,
// ... (A.$KK, A.$K2, A.$K3); nullopt when none is free.
std::optional<std::string> UnusedName(const std::string& firstChoice);
// Renames from to UnusedName(firstChoice), so that no other file is
// replaced. The name taken; nullopt when the rename failed.
std::optional<std::string> RenameToUnusedName(const std::string& from, const std::string& firstChoice);

// Every file the program reads is opened with these: the open does not wait
// on a FIFO or a device (O_NONBLOCK, then fstat), and anything but a regular
// file is refused, so that a pipe, a device or a folder at a file's name can
// neither hang the program nor be read as data. The descriptor blocks again
// once it is known to be a regular file.
// A symbolic link at path (its last component) that another user made, not
// root, is followed only to a file of that same user: what another user
// leaves in a shared folder never reads the coder's own files, or a third
// user's, with the coder's rights. The link's owner and its target are taken
// from the link itself, and the owner of the file is checked on the
// descriptor that was opened, so that a link swapped in meanwhile is checked
// as well. The coder's own links and root's are followed as they stand.
// The descriptor (O_RDONLY, close-on-exec), or -1 with errno set: EISDIR for
// a folder, kNotRegularFile for any other file that is not a regular file,
// kForeignLink for a link that is not followed (its sentence noted for
// ErrorText).
int OpenRegularFile(const std::string& path);
// The same for the entry name of the open folder dir (or AT_FDCWD); shown
// is the path a refused link is named by.
int OpenRegularFileAt(int dir, const std::string& name, const std::string& shown);
// The same as a stream opened "rb"; nullptr with errno set.
std::FILE* OpenRegularStream(const std::string& path);
// The errno of OpenRegularFile for a file that is neither regular nor a
// folder.
inline constexpr int kNotRegularFile = EINVAL;
// The errno of the opens above for a link that is not followed.
inline constexpr int kForeignLink = ENOLINK;
// Whether the user self follows a link that the user linkOwner made to a
// file of the user fileOwner: a link of self's or of root's always; any
// other user's only to a file of that same user.
bool MayFollowLink(uid_t linkOwner, uid_t fileOwner, uid_t self);
// The reason for errno error after one of the opens above, for messages:
// "not a regular file" for kNotRegularFile, else ErrorText(error).
std::string OpenErrorText(int error);
// The reason for errno error, for messages: after a family's commit could
// not be used (errno EBUSY), the sentence that says why (the family in use,
// its staging folder another user's, its journal refused); after a link
// was not followed (kForeignLink), the sentence that names the link and
// its owner ("/d/RUN.KIN is a link made by jane to a file that is not
// theirs: KIVO does not read through it."); else the system's text.
std::string ErrorText(int error);
// Notes the sentence of the latest refused commit in this thread (empty:
// none), for ErrorText.
void NoteCommitRefusal(std::string sentence);

// Writes all bytes; false on a short write or a stream error.
bool WriteAll(std::FILE* stream, std::string_view bytes);
// Writes all bytes to the descriptor fd (again after an interruption);
// false, errno set, when a write fails.
bool WriteAllTo(int fd, std::string_view bytes);
// Opens path for appending, created when missing; a symbolic link at path
// is replaced by a new file, never written through, and anything else that
// is not a regular file (a FIFO) is refused without waiting. Null on
// failure, with errno set (kNotRegularFile for a file that is not regular).
std::FILE* OpenForAppending(const std::string& path);
// The open descriptor fd as a stream of the given fopen mode; null when fd
// is -1, or (fd closed, errno kept) when it cannot be made one.
std::FILE* StreamOfDescriptor(int fd, const char* mode);
// Flushes and closes stream; false when the flush or the close failed.
// A null stream closes successfully.
bool CloseChecked(std::FILE* stream);

}  // namespace kivo::sys
