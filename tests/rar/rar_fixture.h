// Helpers for the RAR reader's tests: the shared sample archives, memory
// sources, hand-built archive blocks, a bit writer for hand-made packed
// streams, and the check that the pass gives what single extractions give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rar/rar.h"

std::string shared_rar(const std::string& file);
ByteSource source_of(const std::string& bytes);

// Every listed member that is the first of its name comes out of a pass
// (in rising order, then one by one from fresh passes) exactly as
// rar_extract gives it.
void expect_pass_matches_extract(const std::string& archive);
