#include "proefwinkel/verbreek.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace kavelo::proefwinkel {

namespace {

// The port of a socket address, -1 for another family.
int PoortVan(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return -1;
}

}  // namespace

bool VerbreekVerbinding(const httplib::Request& q) {
  // The server does not hand out its sockets, so find the one whose local
  // and peer ports are this request's: while the request is handled its
  // connection stays open, so the pair names exactly one socket.
  if (q.local_port <= 0 || q.remote_port <= 0) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> map(opendir("/proc/self/fd"), closedir);
  if (!map) return false;
  while (dirent* e = readdir(map.get())) {
    char* eind = nullptr;
    long fd = std::strtol(e->d_name, &eind, 10);
    if (eind == e->d_name || *eind != '\0' || fd < 0) continue;
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &n) != 0) continue;
    if (PoortVan(a) != q.local_port) continue;
    n = sizeof a;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &n) != 0) continue;
    if (PoortVan(a) != q.remote_port) continue;
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    return true;
  }
  return false;
}

}  // namespace kavelo::proefwinkel
