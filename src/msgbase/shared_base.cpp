/*
 * Builds the warning for a message base that hosts share: the platform layer names the path's file
 * system type, an empty type yields an empty string, and any other type selects the client
 * settings that the sentence quotes.
 */
#include "msgbase/shared_base.hpp"

#include "platform/platform.hpp"

namespace vornak {

std::string shared_base_settings(const std::string& type) {
  if (type == "fuse.glusterfs")
    return "the volume's performance.quick-read and performance.stat-prefetch off, and every "
           "client mounted with direct-io-mode=enable, attribute-timeout=0, entry-timeout=0 and "
           "negative-timeout=0";
  // Searching back from position 0 can match only at the start, so "nfs" and "nfs4" both pass; the
  // other types must match whole, and "fuse.sshfs" falls through to the last return.
  if (type.rfind("nfs", 0) == 0)
    return "every client mounted with noac and lookupcache=none, its locks sent to the server "
           "(neither nolock nor local_lock)";
  if (type == "cifs" || type == "smb3" || type == "smbfs")
    return "every client mounted with cache=none and serverino, its byte-range locks sent to "
           "the server (not nobrl)";
  return "client settings that send every read under a lock to the server, which are not known "
         "for this file system: a base shared through it is not supported";
}

std::string shared_base_warning(const std::string& path) {
  const std::string type = platform::current().shared_file_system(path);
  if (type.empty()) return {};
  return path + " is on a shared file system (" + type +
         "): the nodes see each other's writes whole only with " + shared_base_settings(type) +
         ", on every node of the BBS too (docs/multi-node.md)";
}

}  // namespace vornak
