// What the kill tests share: the older lists and database a run starts
// from, and reading what a run left of them.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/lumo_test.h"

namespace kill_fixture {

inline const std::string OLD_HAVE = "an older Have list\n";
inline const std::string OLD_MISS = "an older Miss list\n";

// An empty database of the right system.
inline std::string old_database() {
    std::vector<uint8_t> header = database_header();
    return std::string(header.begin(), header.end());
}

// Puts the older lists and database in place.
inline void set_up_outputs(const Scenario& s) {
    s.write("MTXHave.txt", OLD_HAVE);
    s.write("MTXMiss.txt", OLD_MISS);
    write_file(s.program_dir / "LumoMTX.db", old_database());
}

struct Outputs {
    std::string have, miss, database;
};

inline Outputs read_outputs(const Scenario& s) {
    return {s.read("MTXHave.txt"), s.read("MTXMiss.txt"), read_file(s.program_dir / "LumoMTX.db")};
}

}  // namespace kill_fixture
