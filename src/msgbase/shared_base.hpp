// A message base on a shared file system (NFS, SMB, a FUSE client such as GlusterFS's), which
// the BBS's nodes on several hosts mount. The record locks hold there across hosts, and every
// lock this program takes asks the server afresh (share_file.hpp); what a client caches past
// that, only its mount options and the server's settings can turn off, on every node of the BBS
// as on the host that runs the poster. A client cannot see how the server is set up, so the run
// warns once unless the configuration says the settings are made (shared_settings_made).
#pragma once

#include <string>

namespace vornak {

// What the clients of a file system of type (as the mount table names it: "fuse.glusterfs",
// "nfs4", "cifs") need, in words for the warning that follows "only with ".
std::string shared_base_settings(const std::string& type);

// "/srv/bbs is on a shared file system (fuse.glusterfs): the nodes see each other's writes whole
// only with ... (see the guide to many nodes)", or empty when path is on a local file system.
std::string shared_base_warning(const std::string& path);

}  // namespace vornak
