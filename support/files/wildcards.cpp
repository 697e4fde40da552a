#include "support/files/wildcards.h"

namespace {

// The field before the dot and the field after it (empty without a dot).
void SplitFields(TextView component, TextView& name, TextView& extension) {
  size_t dot = component.find('.');
  if (dot == TextView::npos) {
    name = component;
    extension = TextView();
  } else {
    name = component.substr(0, dot);
    extension = component.substr(dot + 1);
  }
}

bool FieldMatches(TextView pattern, TextView field) {
  size_t at = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (at < field.size()) ++at;  // at the end of the field "?" matches the end
      continue;
    }
    if (at >= field.size() || field[at] != p) return false;
    ++at;
  }
  return at == field.size();
}

}  // namespace

bool MatchesWildcard(TextView pattern, TextView name) {
  TextView patternName, patternExtension, fieldName, fieldExtension;
  SplitFields(pattern, patternName, patternExtension);
  SplitFields(name, fieldName, fieldExtension);
  return FieldMatches(patternName, fieldName) && FieldMatches(patternExtension, fieldExtension);
}
