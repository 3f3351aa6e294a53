/*
 * Reads the kernel's routes over netlink to tell whether there is a default route, and passes
 * changes to the drive model. A long-lived non-blocking socket gets change notices; they make the
 * watch dump the routes again through a short-lived blocking socket and emit only when the result
 * differs.
 */
#include "platform/network_monitor.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "model/drive/drive_model.hpp"

namespace olto_app::platform {

namespace {

// Whether the main routing table holds a default route; nothing when the
// table cannot be read.
std::optional<bool> hasDefaultRoute() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    return std::nullopt;
  }
  struct {
    nlmsghdr header;
    rtmsg route;
  } request{};
  request.header.nlmsg_len = sizeof(request);
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  // No family is given, so one dump covers IPv4 and IPv6.
  request.route.rtm_family = AF_UNSPEC;
  std::optional<bool> found;
  bool any = false;
  bool reading = ::send(fd, &request, sizeof(request), 0) == static_cast<ssize_t>(sizeof(request));
  alignas(nlmsghdr) std::array<char, 32768> buffer;
  while (reading) {
    // The dump may take several reads; the loop goes on until the end marker, an error or a failed
    // read.
    ssize_t size = ::recv(fd, buffer.data(), buffer.size(), 0);
    reading = size > 0;
    for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); reading && NLMSG_OK(message, size);
         message = NLMSG_NEXT(message, size)) {
      if (message->nlmsg_type == NLMSG_DONE) {
        // Only a dump read to its end gives an answer; one cut short leaves `found` empty.
        found = any;
        reading = false;
      } else if (message->nlmsg_type == NLMSG_ERROR) {
        reading = false;
      } else if (message->nlmsg_type == RTM_NEWROUTE) {
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
        any = any || (route->rtm_dst_len == 0 && route->rtm_table == RT_TABLE_MAIN && route->rtm_type == RTN_UNICAST);
      }
    }
  }
  ::close(fd);
  return found;
}

}  // namespace

DefaultRouteWatch::DefaultRouteWatch(QObject* parent) : QObject(parent) {
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    changes_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(changes_, &QSocketNotifier::activated, this, [this] {
      // The notices only say that something changed: the table is read again.
      std::array<char, 8192> discarded;
      while (::recv(socket_, discarded.data(), discarded.size(), 0) > 0) {
      }
      reread();
    });
  }
  // Read after the bind, so a change during this first read still raises a notice.
  online_ = hasDefaultRoute().value_or(true);
}

DefaultRouteWatch::~DefaultRouteWatch() {
  // The notifier goes before its descriptor is closed, so it does not watch a closed or reused
  // one.
  delete changes_;
  if (socket_ >= 0) {
    ::close(socket_);
  }
}

void DefaultRouteWatch::reread() {
  const bool online = hasDefaultRoute().value_or(true);
  if (online != online_) {
    online_ = online;
    emit onlineChanged(online_);
  }
}

void watchNetwork(DriveModel& model) {
  auto* watch = new DefaultRouteWatch(&model);
  QObject::connect(watch, &DefaultRouteWatch::onlineChanged, &model, &DriveModel::setOnline);
  // The signal reports changes only, so the first value is handed over here.
  model.setOnline(watch->online());
}

}  // namespace olto_app::platform
