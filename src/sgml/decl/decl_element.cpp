// The ELEMENT declaration: element type name or name group, rank suffix,
// omitted-tag minimization, declared content or content model, exceptions.
#include <cstring>
#include <vector>

#include "sgml/messages/message.h"
#include "sgml/models/model.h"
#include "sgml/entities/attlist.h"
#include "sgml/decl/prolog.h"
#include "sgml/entities/settings.h"
#include "sgml/parser_state.h"

namespace {

// An exception group "-(" or "+(" : the name group after the sign, as a
// null-ended copy; null when the declaration ended.
ElementTypeDef** exception_group(unsigned char* buffer) {
  std::vector<ElementTypeDef*> types;
  // A return of 0 from parse_name_group means the group failed; the rest of the declaration is
  // skipped and the caller stops on the null.
  if (parse_name_group(&types) == 0) {
    md_skip_after_group(buffer);
    return nullptr;
  }
  types.push_back(nullptr);
  // Each exception group counts once against EXGRPCAP and once per name against EXNMCAP; the null
  // pushed just before is not counted. For example "-(a|b)" adds 1 and 2.
  auto& caps = sgml_settings().capacities;
  caps[kEXGRPCAP].count += 1;
  caps[kEXNMCAP].count += static_cast<int32_t>(types.size()) - 1;
  return dup_word_array(types.data(), static_cast<int>(types.size()));
}

}  // namespace

void md_element() {
  md_begin(kKwELEMENT);
  unsigned char* buffer = md_buffer();
  std::vector<ElementTypeDef*> types;
  int code = md_param(buffer, 1);
  md_trace(code, "1: element name or grp");
  if (!md_element_types(code, buffer, &types, true)) return;

  code = md_param(buffer, 1);
  md_trace(code, "1A: rank suffix");
  std::string rank;
  // A number after the name is a rank suffix, kept as text of md_state.length characters.
  if (code == MD_NUMBER) {
    rank.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(md_state.length));
    code = md_param(buffer, 1);
    md_trace(code, "2A: start min");
  }

  // Minimization.
  int flags = 0;
  const bool omittag = sgml_settings().omittag != 0;
  auto is_o = [&] { return code == MD_NAME && keyword_is(buffer, "O"); };
  auto is_minus = [&] {
    return code == MD_NAME_TOKEN && md_state.length == 1 && buffer[0] == '-';
  };
  // Two minimization parameters, start then end, are read when OMITTAG is on or when the parameter
  // already looks like "O" or "-". With OMITTAG off an "O" is accepted but sets no flag. Anything
  // else ends the declaration with P129, showing the name, the token or "(".
  if (omittag || is_o() || is_minus()) {
    for (int i = 0; i < 2; ++i) {
      if (is_o()) {
        if (omittag) flags |= i == 0 ? ETD_START_OMIT : ETD_END_OMIT;
      } else if (!is_minus()) {
        const char* text = code == MD_NAME         ? name_chars(buffer)
                           : code == MD_NAME_TOKEN ? reinterpret_cast<const char*>(buffer)
                           : code == MD_GROUP      ? "("
                                                   : "";
        md_terminate(code, P129_MINIMIZATION_MUST_BE_OR_O_NOT, text);
        return;
      }
      code = md_param(buffer, 1);
      md_trace(code, i == 0 ? "2B: end min" : "3: declared content");
    }
  }

  // Declared content or model group.
  const ContentModel* read = nullptr;
  if (code == MD_NAME) {
    const char* reference = reserved_reference(buffer);
    int value = reference ? keyword_lookup(kw_declared_content, reference) : 0;
    if (value == 0) {
      md_terminate(code, P24_KEYWORD_INVALID, name_chars(buffer));
      return;
    }
    // For every declared content but ANY, start-tag omission is dropped with P58. For EMPTY with
    // OMITTAG on, end-tag omission is forced with P87, so "- - EMPTY" acts as "- O EMPTY".
    if (value != CONTENT_IS_ANY) {
      if (flags & ETD_START_OMIT) {
        md_error(P58_START_TAG_MINIMIZATION_PROHIBITED_FOR_EMPTY, nullptr, nullptr);
        flags &= ~ETD_START_OMIT;
      }
      if (value == CONTENT_IS_EMPTY && !(flags & ETD_END_OMIT) && omittag) {
        md_error(P87_END_TAG_MINIMIZATION_SHOULD_BE_O, nullptr, nullptr);
        flags |= ETD_END_OMIT;
      }
    }
    read = parse_model(value);
  } else if (code == MD_GROUP) {
    // A value of 0 asks parse_model for a model group; a null result means the group failed and
    // the declaration is skipped.
    read = parse_model(0);
    if (read == nullptr) {
      md_skip_after_group(buffer);
      return;
    }
  } else {
    md_terminate(code, P130_CONTENT_MODEL_OR_KEYWORD_EXPECTED);
    return;
  }
  ContentModel* model = model_copy(read);
  sgml_settings().capacities[kGRPCAP].count += static_cast<int32_t>(model->count);

  // Exceptions.
  ElementTypeDef** minus = nullptr;
  ElementTypeDef** plus = nullptr;
  code = md_param(buffer, 1);
  md_trace(code, "3A: -grp");
  // Exceptions are read only when the model has tokens or is ANY. Otherwise a "-" or "+" goes
  // straight to md_end as the closing parameter.
  const bool exceptions = model->count > 0 || model->flags == CONTENT_IS_ANY;
  if (exceptions && code == MD_MINUS) {
    minus = exception_group(buffer);
    if (minus == nullptr) return;
    code = md_param(buffer, 1);
    md_trace(code, "3B: +grp");
  }
  if (exceptions && code == MD_PLUS) {
    // After the "+" sign, the next parameter must be the name group.
    code = md_param(buffer, 1);
    md_trace(code, "3B: +grp");
    if (code != MD_GROUP) {
      md_terminate(code, P121_PARAMETER_MUST_BE_GI_OR_GROUP);
      return;
    }
    plus = exception_group(buffer);
    if (plus == nullptr) return;
    code = md_param(buffer, 1);
    md_trace(code, "3B: +grp");
  }
  md_end(code);

  const int namelen = quantity(kNAMELEN);
  for (ElementTypeDef* named : types) {
    const unsigned char* name = named->name;
    ElementTypeDef* etd = nullptr;
    if (!rank.empty()) {
      // The stem length leaves out the count byte and the null. For example, name "H" (name[0] =
      // 3) with rank "2" gives stem 1 and the ranked name 4, 'H', '2', 0; a stem plus suffix
      // longer than NAMELEN is reported and that name is skipped.
      int stem = name[0] - 2;
      if (stem + static_cast<int>(rank.size()) > namelen) {
        md_error(P131_RANK_STEM_SUFFIX_MORE_THAN_NAMELEN, name_chars(name), rank.c_str());
        continue;
      }
      unsigned char ranked[512];
      std::memcpy(ranked + 1, name + 1, static_cast<size_t>(stem));
      std::memcpy(ranked + 1 + stem, rank.data(), rank.size());
      ranked[1 + stem + rank.size()] = 0;
      ranked[0] = static_cast<unsigned char>(stem + rank.size() + 2);
      // The stem leaves the table; its record stays, for the models and
      // groups that name it.
      etd_remove(name);
      etd = etd_define(ranked);
    } else {
      etd = named;
    }
    // A type that already has a model was declared before; this name is skipped, and the others in
    // the group are still defined.
    if (etd->model != nullptr) {
      md_error(P56_DUPLICATE_SPECIFICATION_OCCURRED_FOR_DUPLICATE_IGNORED, name_chars(etd->name),
               nullptr);
      continue;
    }
    // ETD_DECLARED is added and the existing short-reference map is kept. An attribute list
    // declared earlier is checked against the new content now.
    etd_set(etd, static_cast<unsigned char>(flags | ETD_DECLARED), model, minus, plus, etd->map);
    sgml_settings().capacities[kELEMCAP].count += 1;
    if (etd->attributes != nullptr) attlist_element_check(etd);
    etd_trace(etd);
  }
}
