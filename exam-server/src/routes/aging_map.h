#pragma once
// A map whose entries live for one to two periods after their last use: two generations, the
// older one dropped whole at each turn. Every call costs the same whatever the map holds, so
// that a flood of names or addresses neither grows memory for ever nor slows each request
// down with walks over what it left behind.
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>

namespace examserver {

template <typename Value>
class AgingMap {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AgingMap(Clock::duration period) : m_period(period) {}

  // The entry for key, made when missing; using it keeps it for another period.
  Value& at(const std::string& key, Clock::time_point now) {
    turn(now);
    auto it = m_current.find(key);
    if (it != m_current.end()) return it->second;
    auto old = m_old.find(key);
    if (old == m_old.end()) return m_current[key];
    Value& moved = m_current[key] = std::move(old->second);
    m_old.erase(old);
    return moved;
  }
  // The entry for key if there is one (kept for another period), else null.
  Value* find(const std::string& key, Clock::time_point now) {
    turn(now);
    if (m_current.count(key) || m_old.count(key)) return &at(key, now);
    return nullptr;
  }
  void erase(const std::string& key) {
    m_current.erase(key);
    m_old.erase(key);
  }
  // Every entry, for the occasional overview (not for the requests' path).
  template <typename F>
  void forEach(F f) const {
    for (const auto& [k, v] : m_current) f(k, v);
    for (const auto& [k, v] : m_old) f(k, v);
  }

 private:
  void turn(Clock::time_point now) {
    if (now - m_turned < m_period) return;
    m_turned = now;
    m_old = std::move(m_current);
    m_current = {};
  }

  Clock::duration m_period;
  Clock::time_point m_turned = Clock::now();
  std::unordered_map<std::string, Value> m_current, m_old;
};

}  // namespace examserver
