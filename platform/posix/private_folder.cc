// The held folder on POSIX: opened once, without following a link, checked
// on the open descriptor (a folder of the effective user that no one else can
// write into), and kept open until its handle is closed. Every later
// operation on an entry directly inside it goes through that descriptor, so
// that renaming or swapping the folder or any of its parents afterwards
// changes nothing for this process.
//
// The temporary directory is often shared (a sticky /tmp): when the wanted
// name is taken by another user (their folder, file or link), it is left
// alone and a folder of this user's own beside it is used instead: the name
// with the user id appended, or, when another user has taken that one too, a
// fresh one of that name with a unique ending. So no user can keep another
// from running. What this user has under the name (a file, a link, a folder
// that others can write into) is not passed over: it is the user's to mend.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

// Who has the name: no one, this user, or another user.
enum class Holder { None, This, Another };

Holder HolderOf(uid_t owner) { return owner == geteuid() ? Holder::This : Holder::Another; }

// The folder at path opened as it is (never through a link), or -1 when it
// is not this user's private folder; holder says whose the name is, as seen
// on the open folder itself where there is one.
int OpenOwnFolder(const Path& path, Holder* holder) {
  struct stat info;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link, a file or nothing: whose is it?
    *holder = lstat(path.c_str(), &info) != 0 ? Holder::None : HolderOf(info.st_uid);
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    close(fd);
    *holder = Holder::This;  // unknown: never passed over
    return -1;
  }
  *holder = HolderOf(info.st_uid);
  if (!S_ISDIR(info.st_mode) || *holder != Holder::This ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The same, creating the folder for this user alone when the name is free.
int OpenOrMakeOwnFolder(const Path& path, Holder* holder) {
  const int fd = OpenOwnFolder(path, holder);
  if (fd >= 0 || *holder != Holder::None || mkdir(path.c_str(), 0700) != 0) return fd;
  return OpenOwnFolder(path, holder);
}

// A new folder of this user's alone, named prefix + six unique characters.
int MakeUniqueFolder(const Path& prefix, Path* made, Holder* holder) {
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) return -1;
  *made = name.data();
  return OpenOwnFolder(*made, holder);
}

}  // namespace

FileHandle PosixPlatform::HoldPrivateFolder(const Path& path, Path* held) {
  Path folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const Path own = folder + "-" + std::to_string(geteuid());

  Path chosen = folder;
  Holder holder;
  int fd = OpenOwnFolder(folder, &holder);
  if (fd < 0 && holder == Holder::Another) {
    chosen = own;
    fd = OpenOrMakeOwnFolder(own, &holder);
    if (fd < 0 && holder == Holder::Another) fd = MakeUniqueFolder(own + "-", &chosen, &holder);
  }
  if (fd < 0) return -1;

  folder_fd_ = fd;
  folder_path_ = chosen;
  *held = chosen;
  return fd + 1;
}

int PosixPlatform::Anchor(const Path& path, const char** name) const {
  const std::size_t length = folder_path_.size();
  if (folder_fd_ >= 0 && path.size() > length + 1 && path.compare(0, length, folder_path_) == 0 &&
      path[length] == '/' && path.find('/', length + 1) == Path::npos) {
    *name = path.c_str() + length + 1;
    return folder_fd_;
  }
  *name = path.c_str();
  return AT_FDCWD;
}

int PosixPlatform::HeldFolderAt(const Path& path) const {
  if (folder_fd_ < 0) return -1;
  Path folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder == folder_path_ ? folder_fd_ : -1;
}

}  // namespace platform
