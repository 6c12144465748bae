#include "live/live_alerts.h"

#include "json_text.h"

namespace examserver {

namespace {

std::string Json(const std::string& s) { return JsonString(s, true); }

std::string GuessedJson(const GuessedAccount& g) {
  size_t cut = g.account.find('\0');
  std::string database = g.account.substr(0, cut);
  std::string user = cut == std::string::npos ? "" : g.account.substr(cut + 1);
  auto ago =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - g.last);
  std::string addresses;
  for (const auto& [address, count] : g.addresses)
    addresses += std::string(addresses.empty() ? "" : ", ") + "{\"address\": " + Json(address) +
                 ", \"count\": " + std::to_string(count) + "}";
  return "{\"database\": " + Json(database) + ", \"user\": " + Json(user) +
         ", \"failures\": " + std::to_string(g.failures) +
         ", \"seconds_ago\": " + std::to_string(ago.count()) + ", \"addresses\": [" + addresses +
         "], \"other_addresses\": " + std::to_string(g.otherAddresses) + "}";
}

}  // namespace

std::string AlertsJson(const std::vector<GuessedAccount>& guessed, DiskWatch* disk) {
  std::string out = "{\"guessed\": [";
  for (size_t i = 0; i < guessed.size() && i < 50; ++i)
    out += (i ? ",\n " : "\n ") + GuessedJson(guessed[i]);
  out += "], \"guessed_total\": " + std::to_string(guessed.size()) + ", \"disks\": [";
  if (disk) {
    bool first = true;
    for (const DiskWatch::Place& p : disk->places()) {
      if (p.free == UINT64_MAX) continue;
      out += std::string(first ? "" : ", ") + "{\"what\": " + Json(p.what) +
             ", \"dir\": " + Json(p.dir.string()) +
             ", \"free_mib\": " + std::to_string(p.free >> 20) +
             ", \"low\": " + (p.free < disk->reserve() ? "true" : "false") + "}";
      first = false;
    }
    out += "], \"reserve_mib\": " + std::to_string(disk->reserve() >> 20) + "}\n";
  } else {
    out += "], \"reserve_mib\": 0}\n";
  }
  return out;
}

}  // namespace examserver
