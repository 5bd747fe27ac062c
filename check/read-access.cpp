/*
 * Opens the path a second time purely for the errno it yields, then turns that code into a cause
 * and a remedy in words. A missing path gives only a remedy; a denied one also names the user and
 * the owner and mode of whatever blocks the read. Any other result, including an open that now
 * succeeds, ends in a general remedy.
 */
#include "check/read-access.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace check {
namespace {

std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? std::string(entry->pw_name) : "uid " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry ? std::string(entry->gr_name) : "gid " + std::to_string(gid);
}

// "owner vertretung, group vertretung, mode 0640", or nothing when even that is hidden.
std::string Owner(const std::string& path) {
  struct stat info {};
  // stat needs search access to the folders but no read access to the file itself, so a 0600 file
  // of another user still shows its owner here.
  if (::stat(path.c_str(), &info) != 0) return "";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return "owner " + UserName(info.st_uid) + ", group " + GroupName(info.st_gid) + ", mode " + mode;
}

}  // namespace

ReadProblem WhyUnreadable(std::string_view pathView) {
  const std::string path(pathView);
  const std::string folder = path.substr(0, path.rfind('/'));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Saved at once, before later calls can overwrite errno; 0 stands for a successful open.
  const int err = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);

  if (err == ENOENT || err == ENOTDIR)
    return {"", "run quorvel-check in the bot's working folder, beside the folder quorvel that holds config.yaml"};
  if (err == EACCES) {
    // The file, or when the folder hides it, the folder.
    std::string owner = Owner(path);
    std::string what = "it";
    if (owner.empty()) {
      owner = Owner(folder);
      what = "the folder " + folder;
    }
    // The effective user, since open checks permissions against that one.
    const std::string user = UserName(::geteuid());
    return {"the user " + user + ", which runs this check, may not read " + what +
                (owner.empty() ? "" : " (" + owner + ")"),
            "run quorvel-check as the user that runs the bot; that user needs read access to " + path +
                " and search access to the folders above it"};
  }
  return {"", "check that " + path + " is a readable file"};
}

}  // namespace check
