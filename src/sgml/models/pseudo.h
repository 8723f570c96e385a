// Pseudo element types: element type records the parser makes for itself,
// named by a counted name and not entered in the element table. The one
// for data (#PCDATA) stands for data in content models and in the context
// checks; the content parser makes those of the empty tags (instance/).
// Each is made at first use in the parser's state (a reset frees it with
// it, and the next parse makes it again); the one for data is asked for at
// every data token, so its record is read in place (a file that asks for
// it includes parser_state.h, where the record is bound).
#pragma once

#include "sgml/entities/tables.h"

ElementTypeDef* pseudo_element(const unsigned char* counted);
extern inline ElementTypeDef*& pseudo_data_record;  // in sgml_parser (parser_state.h)
ElementTypeDef* pseudo_data_make();
inline ElementTypeDef* pseudo_data() {
  return pseudo_data_record != nullptr ? pseudo_data_record : pseudo_data_make();
}
