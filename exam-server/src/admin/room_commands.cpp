// The invigilator's doings from the command line: the live page's password, reopening, locks,
// extra time and messages.
#include <unistd.h>

#include <iostream>
#include <set>
#include <stdexcept>

#include "admin/commands.h"
#include "password.h"
#include "room.h"
#include "room_notices.h"
#include "store/store.h"

namespace examserver {

int InvigilatorPasswordCommand(const Args& args) {
  std::string data = Required(args, "data");
  std::string pw = ReadSecretLine("invigilator password: ");
  if (isatty(STDIN_FILENO) && ReadSecretLine("again: ") != pw)
    throw std::runtime_error("the two passwords differ; nothing changed");
  if (pw.size() < 8) throw std::runtime_error("the password needs at least 8 characters");
  const auto store = OpenStore(data);
  Room(*store).setInvigilatorPasswordHash(HashPassword(pw));
  std::cout << "invigilator password set in " << DisplayLocation(data)
            << "; a running server uses it from the next login on the live page\n";
  return 0;
}

int ReopenCommand(const Args& args) {
  const auto store = OpenStore(ExistingData(args));
  std::string db = Required(args, "database"), user = Required(args, "user");
  if (!store->findCandidate(db, user))
    throw std::runtime_error("no candidate " + user + " in database " + db);
  bool had = store->reopen(db, user, "command line");
  std::cout << (had ? "reopened " + user + ": he can log in again\n"
                    : user + " had not handed in; nothing to reopen\n");
  return 0;
}

int UnlockCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  std::string db = Optional(args, "database", ""), user = Optional(args, "user", "");
  bool all = args.options.count("all") > 0;
  if (all && !user.empty()) throw std::invalid_argument("--user or --all, not both");
  bool listing = !all && user.empty();
  const auto store =
      OpenStore(ExistingData(args), listing ? StoreAccess::ReadOnly : StoreAccess::ReadWrite);
  if (listing) {
    for (const LockedAccount& a : store->lockedAccounts(db))
      std::cout << a.database << '\t' << a.user << '\t' << a.lockedAt << '\t' << a.address << '\n';
    return 0;
  }
  const auto before = store->lockedAccounts(db);
  size_t n = store->unlockAccounts(db, user);
  for (const LockedAccount& a : before)
    if (user.empty() || a.user == user)
      store->recordRoomEvent(RoomEvent{"", a.database, a.user, "unlocked", "command line"});
  if (n == 0 && !all) {
    std::cerr << "exam-server unlock: " << user << " is not locked"
              << (db.empty() ? "" : " in database " + db) << "\n";
    return 1;
  }
  std::cout << "unlocked " << n << (n == 1 ? " account" : " accounts") << "\n";
  return 0;
}

namespace {

// --database, or the data's one database when there is only one.
std::string DatabaseOf(Store& store, const Args& args) {
  std::string db = Optional(args, "database", "");
  if (!db.empty()) {
    if (!store.databaseExists(db)) throw std::runtime_error("no database " + db);
    return db;
  }
  std::set<std::string> all;
  for (const Candidate& c : store.listCandidates("")) all.insert(c.database);
  if (all.size() != 1)
    throw std::invalid_argument("give --database (the data holds " + std::to_string(all.size()) +
                                " databases)");
  return *all.begin();
}

}  // namespace

int LockCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  const auto store = OpenStore(ExistingData(args));
  std::string db = DatabaseOf(*store, args), user = Required(args, "user");
  if (!store->findCandidate(db, user))
    throw std::runtime_error("no candidate " + user + " in database " + db);
  bool changed = Room(*store).setLocked(db, user, true, "command line");
  std::cout << (changed ? "locked " : "already locked: ") << user << "\n";
  return 0;
}

int ExtendCommand(const Args& args) {
  if (!args.positional.empty()) throw std::invalid_argument("unexpected " + args.positional[0]);
  const bool all = args.options.count("all") > 0;
  const std::string user = Optional(args, "user", "");
  if (all == !user.empty()) throw std::invalid_argument("give --user USER or --all");
  const long minutes = WholeNumber("minutes", Required(args, "minutes"), 1, 600);
  const auto store = OpenStore(ExistingData(args));
  const std::string db = DatabaseOf(*store, args);
  const auto targets = RoomTargets(*store, db, user, Optional(args, "exam", ""));
  if (targets.empty()) throw std::runtime_error("no such candidate in database " + db);
  for (const Candidate& c : targets)
    store->addRoomNotice(RoomNotice{0, "", db, c.user, "extend", minutes, "", "command line"});
  std::cout << "gave " << targets.size() << (targets.size() == 1 ? " candidate " : " candidates ")
            << minutes << " more minutes\n";
  return 0;
}

int MessageCommand(const Args& args) {
  if (args.positional.size() != 1) throw std::invalid_argument("give the message's text");
  const std::string text = args.positional[0];
  if (text.find_first_not_of(" \t") == std::string::npos || text.size() > 1500)
    throw std::invalid_argument("the message: 1 to 500 characters");
  const auto store = OpenStore(ExistingData(args));
  const std::string db = DatabaseOf(*store, args), user = Optional(args, "user", "");
  if (!user.empty() && !store->findCandidate(db, user))
    throw std::runtime_error("no candidate " + user + " in database " + db);
  const int64_t id =
      store->addRoomNotice(RoomNotice{0, "", db, user, "message", 0, text, "command line"});
  std::cout << "message " << id << " sent to " << (user.empty() ? "every candidate of " + db : user)
            << "\n";
  return 0;
}

}  // namespace examserver
