/*
 * Holds the field tables that map the tag and rule records to their JSON keys. They nest through
 * the member types: a group's table leads to that of its tags, a rule's to those of its conditions
 * and actions. A key marked kDefaulted may be missing, and any other missing key fails the whole
 * document that contains the record.
 */
#include "library/tag_state/tag_records.h"

namespace vedided::library {

using json::field;
using json::kDefaulted;

// The group id is stored in the tag as well as implied by the group that holds it; nothing here
// compares the two.
const json::Record& Tag::json_record() {
  static const json::Record r("Tag", {
                                         field<&Tag::id>("id"),
                                         field<&Tag::group_id>("groupId"),
                                         field<&Tag::name>("name"),
                                         field<&Tag::color>("color", kDefaulted),
                                     });
  return r;
}

// Unlike a tag, a group must have a color. A group without aiEnabled reads as false, and one
// without tags must still carry an empty array.
const json::Record& TagGroup::json_record() {
  static const json::Record r("TagGroup",
                              {
                                  field<&TagGroup::id>("id"),
                                  field<&TagGroup::name>("name"),
                                  field<&TagGroup::order>("order"),
                                  field<&TagGroup::color>("color"),
                                  field<&TagGroup::tags>("tags"),
                                  field<&TagGroup::ai_enabled>("aiEnabled", kDefaulted),
                                  field<&TagGroup::ai_description>("aiDescription", kDefaulted),
                              });
  return r;
}

// The calls are written json::field because RuleCondition has a member named field, which hides
// the using-declaration inside this member function. The member op has a name of its own because
// operator is a C++ keyword and can only appear as the JSON key.
const json::Record& RuleCondition::json_record() {
  static const json::Record r(
      "RuleCondition", {
                           json::field<&RuleCondition::id>("id"),
                           json::field<&RuleCondition::field>("field"),
                           json::field<&RuleCondition::op>("operator"),
                           json::field<&RuleCondition::value>("value", kDefaulted),
                           json::field<&RuleCondition::case_sensitive>("caseSensitive", kDefaulted),
                       });
  return r;
}

const json::Record& RuleAction::json_record() {
  static const json::Record r("RuleAction", {
                                                field<&RuleAction::type>("type"),
                                                field<&RuleAction::tag_ids>("tagIds"),
                                            });
  return r;
}

// No key has a default, so a rule lacking even a timestamp or its conditions array is refused.
const json::Record& AutoTagRule::json_record() {
  static const json::Record r("AutoTagRule",
                              {
                                  field<&AutoTagRule::id>("id"),
                                  field<&AutoTagRule::name>("name"),
                                  field<&AutoTagRule::enabled>("enabled"),
                                  field<&AutoTagRule::order>("order"),
                                  field<&AutoTagRule::conditions>("conditions"),
                                  field<&AutoTagRule::condition_logic>("conditionLogic"),
                                  field<&AutoTagRule::actions>("actions"),
                                  field<&AutoTagRule::created_at>("createdAt"),
                                  field<&AutoTagRule::updated_at>("updatedAt"),
                              });
  return r;
}

}  // namespace vedided::library
