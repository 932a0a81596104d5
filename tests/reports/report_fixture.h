// A run record for the report tests: the built-in catalogue parsed, no
// rules, and (when asked) a scratch start and program directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "reports/reports.h"
#include "state/run_state.h"
#include "support/lumo_test.h"

inline std::unique_ptr<Run> catalogue_run() {
    auto run = std::make_unique<Run>();
    parse_catalogue(run->catalogue);
    run->options.system_tag = "[MTX]";
    return run;
}

// What the list writers read, from the test's run.
inline CollectionLists lists_of(const Run& run) { return {run.options, run.catalogue, run.collection, run.rules}; }

// Runs a report and returns what it printed.
template <typename Report>
std::string printed(Report report) {
    testing::internal::CaptureStdout();
    report();
    return testing::internal::GetCapturedStdout();
}

// A run whose catalogue names are replaced (the rest left empty), for the
// name cases the built-in table does not hold.
inline std::unique_ptr<Run> run_with_names(std::initializer_list<const char*> names) {
    auto run = catalogue_run();
    size_t i = 0;
    for (CatalogueEntry& entry : run->catalogue.entries) entry.name = i < names.size() ? names.begin()[i++] : "";
    return run;
}
