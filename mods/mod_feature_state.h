// Feature state, option values, condition maps and constraints under a player's selection. Only
// the two requirement walks change the selection they are given (callers pass a copy).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "mods/mod_package.h"

namespace CorvaneV4 {

bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);

// The stored text (valid or not), else the option's default, else empty.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option);
std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                     const std::string& feature, const std::string& option,
                                     const std::string* pending_feature, const std::string* pending_option,
                                     const std::string* pending_value);

bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                      const std::map<std::string, std::string>& conditions);

// An ordered_integer constraint over the values `value_of` gives.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* reason);
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason);
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* reason);

// Turns on, depth first, what `feature` requires (and the option values named); a cycle ends at
// the first feature met again.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature,
                                std::set<std::string>& visiting, std::string* error);
// Turns off, pass after pass, every feature whose requirement no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

}  // namespace CorvaneV4
