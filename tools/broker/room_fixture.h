// For the broker's unit tests: a Router driven message by message, with what each
// connection receives decoded and kept per connection.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/wire/codec.h"
#include "tools/broker/router.h"

namespace vorn_broker::testing {

inline const std::string kRoom = "8b1c2e9a-0000-4000-8000-000000000001";

class RoomFixture : public ::testing::Test {
 protected:
  // A participant that said hello and joined `route`. The welcome is dropped, and so
  // is what joining brought unless `keep_join` (queued task runs arrive on joining).
  ConnId add(const std::string& id, const vorn_wire::Route& route, const std::string& kind = "app",
             bool keep_join = false) {
    const ConnId conn = next_++;
    router_.connected(conn);
    send(conn, vorn_wire::Hello{vorn_wire::kProtocolVersion, id, kind, route, std::nullopt});
    inbox_[conn].clear();
    send(conn, vorn_wire::Join{route});
    if (!keep_join) inbox_[conn].clear();
    return conn;
  }
  void send(ConnId from, vorn_wire::Message m) {
    Outbox out;
    router_.handle(from, std::move(m), out);
    collect(out);
  }
  void leave(ConnId conn) {
    Outbox out;
    router_.disconnected(conn, "test", out);
    collect(out);
  }
  void collect(Outbox& out) {
    for (auto& s : out.sends) {
      vorn_wire::FrameReader reader;
      reader.append(s.frame->data(), s.frame->size());
      inbox_[s.to].push_back(*vorn_wire::decode(**reader.next()));
    }
    for (auto& d : out.drops) dropped_.push_back(d.first);
  }
  // The messages of kind T that `conn` received since the last call, which forgets
  // everything `conn` received.
  template <typename T>
  std::vector<T> received(ConnId conn) {
    std::vector<T> out;
    for (auto& m : inbox_[conn]) {
      if (auto* v = std::get_if<T>(&m)) out.push_back(*v);
    }
    inbox_[conn].clear();
    return out;
  }

  Router router_;
  ConnId next_ = 10;
  std::map<ConnId, std::vector<vorn_wire::Message>> inbox_;
  std::vector<ConnId> dropped_;
};

}  // namespace vorn_broker::testing
