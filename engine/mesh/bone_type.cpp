// Bone types from names, then by the hierarchy: fingers and toes below hands
// and feet, the lower halves of two-bone limbs, and the levels of same-type
// chains. The type indexes come last (bone_type_index.cpp).
//
// Map: type sets | word test | name rules | classification steps
#include "engine/mesh/bone_type.h"

#include <iterator>

#include "engine/base/text.h"
#include "engine/mesh/skeleton.h"

namespace OV {

// --- Type sets ---

bool BoneTypeCentral(int type) {
  switch (type) {
    case BONE_TYPE_NONE:
    case BONE_TYPE_SPINE:
    case BONE_TYPE_NECK:
    case BONE_TYPE_HEAD:
    case BONE_TYPE_JAW:
    case BONE_TYPE_TONGUE:
    case BONE_TYPE_NOSE:
    case BONE_TYPE_TAIL:
    case BONE_TYPE_CAPE: return true;
    default: return false;
  }
}

bool BoneTypeAxial(int type) { return type == BONE_TYPE_SPINE || type == BONE_TYPE_NECK || type == BONE_TYPE_HEAD; }

BoneIdent SkeletonBone::ident() const {
  BoneIdent id;
  CopyText(id.name, name, int(sizeof(id.name)));
  id.type = type;
  id.type_index = type_index;
  id.type_level = type_level;
  return id;
}

// --- Word test ---
namespace {

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Lower(char c) { return c >= 'a' && c <= 'z'; }
bool Letter(char c) { return Upper(c) || Lower(c); }
char Fold(char c) { return Upper(c) ? char(c - 'A' + 'a') : c; }

bool MatchesAt(const char* name, const char* word, int len) {
  for (int i = 0; i < len; i++)
    if (!name[i] || Fold(name[i]) != Fold(word[i])) return false;
  return true;
}

bool AcceptOccurrence(const char* name, int p, const char* word, int len) {
  const char* m = name + p;
  const char next = m[len];
  bool all_upper = true, has_lower = false;
  for (int i = 0; i < len; i++) {
    all_upper &= Upper(m[i]);
    has_lower |= Lower(m[i]);
  }
  if (all_upper) {
    if (p > 0 && Upper(m[-1])) return false;
    return !Letter(next);
  }
  if (p == 0) return !Lower(next);
  if (Lower(m[0]) && Letter(m[-1])) return false;
  if (has_lower)
    for (int i = 0; i < len; i++)
      if (Upper(m[i]) && Lower(word[i])) return false;
  return !Lower(next);
}

}  // namespace

bool BoneNameHasWord(const char* name, const char* word) {
  if (!name || !word || !*word) return false;
  const int len = Length(word);
  for (int p = 0; name[p]; p++)
    if (MatchesAt(name + p, word, len) && AcceptOccurrence(name, p, word, len)) return true;
  return false;
}

// --- Name rules, tried in order ---
namespace {

struct NameRule {
  const char* words[11];   // any of them (null-terminated list)
  const char* unless[4];   // none of these
  BoneType type;
  bool whole_name = false;  // words compared with the whole name instead
};

constexpr NameRule NameRules[] = {
    {{"Wing", "Wings"}, {}, BONE_TYPE_WING},
    {{"Spine", "Pelvis", "Hips", "Chest", "Torso", "Body", "Ribs", "RibCage", "Rib Cage", "Rib_Cage"}, {}, BONE_TYPE_SPINE},
    {{"Shoulder", "Clavicle", "CollarBone"}, {}, BONE_TYPE_SHOULDER},
    {{"ForeArm", "LowerArm", "Elbow"}, {}, BONE_TYPE_FOREARM},
    {{"Finger", "Fingers"}, {}, BONE_TYPE_FINGER},
    {{"Hand", "Wrist"}, {}, BONE_TYPE_HAND},
    {{"Palm"}, {"LegPalm"}, BONE_TYPE_HAND},
    {{"Calf", "Crus", "Shin", "LowerLeg", "HorseLink", "Knee"}, {}, BONE_TYPE_LOWER_LEG},
    {{"Toe", "Toes"}, {}, BONE_TYPE_TOE},
    {{"FootL0", "FootR0"}, {}, BONE_TYPE_TOE, true},
    {{"Foot", "Feet", "Ankle", "LegPalm"}, {}, BONE_TYPE_FOOT},
    {{"Neck"}, {}, BONE_TYPE_NECK},
    {{"Jaw"}, {}, BONE_TYPE_JAW},
    {{"Tongue"}, {}, BONE_TYPE_TONGUE},
    {{"Nose", "Snout"}, {}, BONE_TYPE_NOSE},
    {{"EyeLid", "EyeLids"}, {}, BONE_TYPE_EYELID},
    {{"EyeBrow", "EyeBrows", "Brows"}, {}, BONE_TYPE_EYEBROW},
    {{"Ear"}, {}, BONE_TYPE_EAR},
    {{"Hair"}, {}, BONE_TYPE_HAIR},
    {{"Breast", "Boob", "Boobs", "Pectoral"}, {}, BONE_TYPE_BREAST},
    {{"Butt", "Buttock", "Buttocks"}, {}, BONE_TYPE_BUTT},
    {{"Tail"}, {"PonyTail", "Pony Tail", "Pony_Tail"}, BONE_TYPE_TAIL},
    {{"Cape", "Cloak"}, {}, BONE_TYPE_CAPE},
    {{"Eye"}, {}, BONE_TYPE_EYE},
    {{"Head"}, {}, BONE_TYPE_HEAD},
    {{"Arm", "UpArm", "UpperArm"}, {}, BONE_TYPE_UPPER_ARM},
    {{"Thigh", "Leg", "UpLeg", "UpperLeg", "Hip"}, {}, BONE_TYPE_UPPER_LEG},
};

// Words that make a bone below a hand a finger, below a foot a toe.
constexpr const char* DigitWords[] = {"Thumb", "Index", "Middle", "Ring", "Pinky", "Pinkie", "Little", "Digit", "Ball"};

bool HasAny(const char* name, const char* const* words, int n) {
  for (int i = 0; i < n && words[i]; i++)
    if (BoneNameHasWord(name, words[i])) return true;
  return false;
}

bool RuleHolds(const NameRule& r, const char* name) {
  bool any = false;
  for (const char* w : r.words) {
    if (!w) break;
    if (r.whole_name ? Compare(name, w) == 0 : BoneNameHasWord(name, w)) {
      any = true;
      break;
    }
  }
  return any && !HasAny(name, r.unless, int(std::size(r.unless)));
}

}  // namespace

BoneType BoneTypeFromName(const char* name) {
  for (const NameRule& r : NameRules)
    if (RuleHolds(r, name)) return r.type;
  return BONE_TYPE_NONE;
}

// --- Classification steps ---
namespace {

// Fingers below hands and toes below feet, by the words of their own names.
// Parents come first, so each bone's nearest typed bone at or above it is
// known once its own type is settled.
void TypeDigits(Skeleton& s) {
  const int n = s.bones.elms();
  Memt<int32_t, 256> typed;  // the nearest typed bone at or above, -1 none
  typed.setNum(n);
  for (int i = 0; i < n; i++) {
    SkeletonBone& b = s.bones[i];
    const int p = s.parentOf(i);
    const int above = p >= 0 ? typed[p] : -1;
    if (b.type == BONE_TYPE_NONE || b.type == BONE_TYPE_HAND || b.type == BONE_TYPE_FOOT) {
      const int at = b.type != BONE_TYPE_NONE ? i : above;
      const int t = at >= 0 ? int(s.bones[at].type) : int(BONE_TYPE_NONE);
      BoneType candidate = BONE_TYPE_NONE;
      if (t == BONE_TYPE_HAND || t == BONE_TYPE_FINGER) candidate = BONE_TYPE_FINGER;
      else if (t == BONE_TYPE_FOOT || t == BONE_TYPE_TOE) candidate = BONE_TYPE_TOE;
      if (candidate && HasAny(b.name, DigitWords, int(std::size(DigitWords)))) b.type = candidate;
    }
    typed[i] = b.type != BONE_TYPE_NONE ? i : above;
  }
}

bool HasChildOfType(const Skeleton& s, const SkeletonBone& b, int type) {
  const int end = b.children_offset + b.children_num;
  for (int c = b.children_offset; c < end && c < s.bones.elms(); c++)
    if (s.bones[c].type == type) return true;
  return false;
}

// A two-bone limb named only by its upper word: the bone above the hand or
// foot is the lower half.
void SplitLimbs(Skeleton& s) {
  for (int i = s.bones.elms() - 1; i >= 0; i--) {
    SkeletonBone& b = s.bones[i];
    const int p = s.parentOf(i);
    if (p < 0 || s.bones[p].type != b.type) continue;
    if (b.type == BONE_TYPE_UPPER_LEG && HasChildOfType(s, b, BONE_TYPE_FOOT)) b.type = BONE_TYPE_LOWER_LEG;
    else if (b.type == BONE_TYPE_UPPER_ARM && HasChildOfType(s, b, BONE_TYPE_HAND)) b.type = BONE_TYPE_FOREARM;
  }
}

int SameTypeAncestor(const Skeleton& s, int i) {
  for (int p = s.parentOf(i); p >= 0; p = s.parentOf(p))
    if (s.bones[p].type == s.bones[i].type) return p;
  return -1;
}

// Each chain counts its bones from its start; a bone joins the chain of its
// nearest same-type ancestor.
void SetLevels(Skeleton& s) {
  const int n = s.bones.elms();
  Memt<uint16_t, 256> chain, counter;
  chain.setNum(n);
  counter.setNum(n);
  for (int i = 0; i < n; i++) {
    SkeletonBone& b = s.bones[i];
    chain[i] = uint16_t(i);
    counter[i] = 0;
    if (b.type == BONE_TYPE_NONE) {
      b.type_index = 0;
      b.type_level = 0;
      continue;
    }
    const int a = SameTypeAncestor(s, i);
    if (a < 0) {
      b.type_level = 0;
      continue;
    }
    chain[i] = chain[a];
    b.type_level = uint8_t(++counter[chain[a]]);
  }
}

}  // namespace

void ClassifyBones(Skeleton& s) {
  for (SkeletonBone& b : s.bones) b.type = BoneTypeFromName(b.name);
  TypeDigits(s);
  SplitLimbs(s);
  SetLevels(s);
  BoneTypeIndexSetter set(s);
}

Skeleton& Skeleton::classifyBones() {
  ClassifyBones(*this);
  return *this;
}

}  // namespace OV
