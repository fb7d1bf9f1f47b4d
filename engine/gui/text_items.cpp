// Text items and their stored form: var-uint version 0, var-uint count, then
// per item a kind byte and its data (1 a string, 2/7/8 a compact UID resolved
// through the image, font and panel image caches, 3 a colour, 5 a byte).
#include "engine/file/file.h"
#include "engine/gui/text_item.h"
#include "engine/gui/uid_ref.h"

namespace OV {

TextItem& TextItem::setKind(uint8_t k) {
  if (k == kind) return *this;
  text.del();
  image.clear();
  font.clear();
  panel.clear();
  glyphImage = 0, shadow = 0;
  color = Color(0, 0, 0, 0);
  kind = k;
  return *this;
}

bool TextItem::hasContent() const {
  switch (kind) {
    case TEXT_ITEM_TEXT: return text.is();
    case TEXT_ITEM_IMAGE: return bool(image);
    case TEXT_ITEM_PANEL: return bool(panel);
    default: return false;
  }
}

TextItems& TextItems::operator=(const TextItems& other) {
  if (this == &other) return *this;
  items.setNum(other.items.elms());
  for (int i = 0; i < items.elms(); i++) items[i] = other.items[i];
  return *this;
}

// --- Stored form ---

namespace {

bool ReadItem(File& f, TextItem& item, const char16_t* path) {
  uint8_t kind = 0;
  if (!f.get(kind) || kind > TextItemLastKind) return false;
  item.setKind(kind);
  switch (kind) {
    case TEXT_ITEM_TEXT: f.getStr(item.text); break;
    case TEXT_ITEM_IMAGE: {
      UID id = f.getUID();
      if (f.ok) GetByUID(item.image, id, path);
      break;
    }
    case TEXT_ITEM_COLOR: f.get(&item.color, 4); break;
    case TEXT_ITEM_SHADOW: f.get(item.shadow); break;
    case TEXT_ITEM_FONT: {
      UID id = f.getUID();
      if (f.ok) GetByUID(item.font, id, path);
      break;
    }
    case TEXT_ITEM_PANEL: {
      UID id = f.getUID();
      if (f.ok) GetByUID(item.panel, id, path);
      break;
    }
    default: break;
  }
  return f.ok;
}

}  // namespace

bool TextItems::save(File& f, const char16_t*) const {
  f.putVarUInt(0);
  f.putVarUInt(uint32_t(items.elms()));
  for (const TextItem& item : items) {
    f.put(item.kind);
    switch (item.kind) {
      case TEXT_ITEM_TEXT: f.putStr(item.text); break;
      case TEXT_ITEM_IMAGE: f.putUID(item.image ? ImageCache().id(item.image()) : UIDZero); break;
      case TEXT_ITEM_COLOR: f.put(&item.color, 4); break;
      case TEXT_ITEM_SHADOW: f.put(item.shadow); break;
      case TEXT_ITEM_FONT: f.putUID(RefID(item.font)); break;
      case TEXT_ITEM_PANEL: f.putUID(RefID(item.panel)); break;
      default: break;
    }
  }
  return f.ok;
}

bool TextItems::load(File& f, const char16_t* path) {
  uint32_t version = 1, count = 0;
  f.getVarUInt(version);
  f.getVarUInt(count);
  // Every item is at least its kind byte: a count past the bytes left is damage.
  bool ok = f.ok && version == 0 && count <= f.left();
  if (ok) {
    items.del();
    items.setNum(int(count));
    for (int i = 0; ok && i < int(count); i++) ok = ReadItem(f, items[i], path);
  }
  if (ok && f.ok) return true;
  items.del();
  return false;
}

}  // namespace OV
