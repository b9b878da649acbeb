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
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

namespace platform {

namespace {

constexpr int kRaceAttempts = 8;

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

// How a name ended: held (a folder of this user's own), taken by another
// user (or raced by one until the attempts ran out), or this user's own fault.
enum class Take { Held, Taken, Fault };

// The folder at path, made for this user alone when the name is free. A
// name that another user makes and removes in between is looked at again,
// a few times.
Take TakeOwnFolder(const Path& path, int* fd) {
  for (int attempt = 0; attempt < kRaceAttempts; ++attempt) {
    Holder holder;
    *fd = OpenOwnFolder(path, &holder);
    if (*fd >= 0) return Take::Held;
    if (holder == Holder::This) return Take::Fault;
    if (holder == Holder::Another) return Take::Taken;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Take::Fault;
  }
  return Take::Taken;
}

// A new folder of this user's alone, named prefix + six unique characters.
Take MakeUniqueFolder(const Path& prefix, Path* made, int* fd) {
  for (int attempt = 0; attempt < kRaceAttempts; ++attempt) {
    std::vector<char> name(prefix.begin(), prefix.end());
    for (char c : std::string("XXXXXX")) name.push_back(c);
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return Take::Fault;
    *made = name.data();
    Holder holder;
    *fd = OpenOwnFolder(*made, &holder);
    if (*fd >= 0) return Take::Held;
    if (holder == Holder::This) return Take::Fault;
  }
  return Take::Fault;
}

// True for the type (statfs's f_type) of a file system whose files another
// machine or another user's process serves.
bool IsServedByOthers(unsigned long file_system_type) {
  switch (file_system_type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
      return true;
    default:
      return false;
  }
}

// Running as root, a folder on a file system that others serve is no place
// to stage: what is compared there need not be what is started.
bool ServedElsewhere(int fd) {
  struct statfs info;
  return geteuid() == 0 && (fstatfs(fd, &info) != 0 || IsServedByOthers(info.f_type));
}

}  // namespace

FileHandle PosixPlatform::HoldPrivateFolder(const Path& path, Path* held) {
  Path folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  *held = folder;

  // The name itself, unless another user holds it or its file system is
  // served by others; then a name of this user's own beside it (under /tmp
  // when the place itself was served by others), and a fresh one when that
  // is taken too.
  int fd = -1;
  Take take = TakeOwnFolder(folder, &fd);
  if (take == Take::Fault) return -1;
  Path base = folder;
  if (take == Take::Held && ServedElsewhere(fd)) {
    close(fd);
    take = Take::Taken;
    base = "/tmp/" + folder.substr(folder.find_last_of('/') + 1);
  }
  Path chosen = folder;
  if (take != Take::Held) {
    chosen = base + "-" + std::to_string(geteuid());
    take = TakeOwnFolder(chosen, &fd);
    if (take == Take::Taken) take = MakeUniqueFolder(chosen + "-", &chosen, &fd);
    if (take == Take::Held && ServedElsewhere(fd)) {
      close(fd);
      take = Take::Fault;
    }
  }
  if (take != Take::Held) {
    *held = chosen;
    return -1;
  }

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
