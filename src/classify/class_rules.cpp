// PLACEHOLDER: replaced by the real implementation before this lands.
#include "classify/classify.h"
void load_class_rules(Run&) {}
int classify_entry(const ClassRules&, const Catalogue&, int) { return -1; }
