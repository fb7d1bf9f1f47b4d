// The "MSHR" body: the version-13 writer, the reader of versions 8..13 with
// the meshlet payload, and the magic-prefixed file form. Versions 0..7 and
// their conversions are in mesh_render_old.cpp.
//
// Every count read from a file is held against the bytes left (and 2^31)
// before anything is allocated for it, and every failure leaves the object
// empty.
#include <atomic>

#include "engine/file/file.h"
#include "engine/file/log.h"
#include "engine/mesh/mesh_render.h"
#include "engine/mesh/vtx_layout.h"

namespace OV {

namespace {

constexpr int64_t MaxBytes = INT32_MAX;

thread_local Str LoadingMeshFile;

// A vertex has a position, and its size is its layout's (else it would be decoded past its end).
bool LayoutFits(const VtxBuf& vb, uint64_t flags, uint8_t compress) {
  const VtxLayout l(flags, compress);
  return !vb.vtxNum || (l.pos >= 0 && vb.vtxSize == l.size);
}

// count elements of size bytes fit what is left of the file and an int of bytes.
bool Fits(File& f, int64_t count, int64_t size) {
  return f.ok && count >= 0 && count * size <= MaxBytes && count * size <= f.left();
}

// A var-uint count, then that many raw elements.
template <typename T> bool LoadArray(File& f, Mems<T>& a) {
  uint32_t n = f.getVarUInt();
  if (!Fits(f, n, sizeof(T))) return false;
  a.setNumDiscard(int(n));
  return !n || f.get(a.data(), int(n * sizeof(T)));
}

template <typename T> void SaveArray(File& f, const Mems<T>& a) {
  f.putVarUInt(uint32_t(a.elms()));
  if (a.elms()) f.put(a.data(), int(a.elms() * sizeof(T)));
}

std::atomic<int> RejectedReports{0};

void ReportRejectedMeshlets() {
  int n = RejectedReports.fetch_add(1);
  if (n >= 8) return;
  Str text = "MeshRender: rejected malformed meshlet payload; using classic indexed rendering";
  if (n == 7) text += " (further reports suppressed)";
  LogLine(text);
}

}  // namespace

Str& MeshLoadingFileName() { return LoadingMeshFile; }

// --- Writing ---

bool MeshRender::saveData(File& f) {
  f.putVarUInt(Version);
  if (!vb.save(f) || !ib.save(f)) return false;
  if (!vb.vtxNum && !ib.indNum) return f.ok;
  f.put(compress);
  f.put(flags);
  f.putVarUInt(uint32_t(meshlets.elms()));
  if (!hasMeshlets()) return f.ok;
  f.put(lodLevels);
  f.put(skinned);
  f.put(meshlets.data(), meshlets.elms() * int(sizeof(Meshlet)));
  SaveArray(f, meshletVertexes);
  SaveArray(f, meshletTriangles);
  SaveArray(f, bonePalette);
  SaveArray(f, groups);
  SaveArray(f, groupMeshlets);
  // The stream count, then (when there is a stream) the dequantisation before its words.
  f.putVarUInt(uint32_t(quantVertexes.elms()));
  if (quantVertexes.elms()) {
    f.put(posOffset);
    f.put(posScale);
    f.put(uvOffset);
    f.put(uvScale);
    f.put(quantVertexes.data(), quantVertexes.elms() * 4);
    SaveArray(f, skinVertexes);
  }
  return f.ok;
}

bool MeshRender::save(File& f) {
  f.put(Magic);
  return saveData(f);
}

// --- Reading ---

bool MeshRender::loadPayload(File& f, uint32_t version, uint32_t m) {
  if (!Fits(f, m, sizeof(Meshlet)) || m > (1u << 24)) return false;
  f.get(lodLevels);
  f.get(skinned);
  if (!Fits(f, m, sizeof(Meshlet))) return false;
  meshlets.setNumDiscard(int(m));
  if (!f.get(meshlets.data(), int(m * sizeof(Meshlet)))) return false;
  if (!LoadArray(f, meshletVertexes) || !LoadArray(f, meshletTriangles) || !LoadArray(f, bonePalette)) return false;
  if (version == 11) return true;
  if (!LoadArray(f, groups) || !LoadArray(f, groupMeshlets)) return false;
  if (version == 12) return true;
  uint32_t q = f.getVarUInt();
  if (!f.ok) return false;
  if (!q) return true;
  f.get(posOffset);
  f.get(posScale);
  f.get(uvOffset);
  f.get(uvScale);
  if (!Fits(f, q, 4)) return false;
  quantStreamPos = f.pos();
  quantVertexes.setNumDiscard(int(q));
  if (!f.get(quantVertexes.data(), int(q * 4))) return false;
  uint32_t s = f.getVarUInt();
  if (!Fits(f, s, 4)) return false;
  skinStreamPos = f.pos();
  skinVertexes.setNumDiscard(int(s));
  if (s && !f.get(skinVertexes.data(), int(s * 4))) return false;
  source = LoadingMeshFile;
  return true;
}

namespace {

// Versions 9 and 10 carried an older meshlet form that is read past.
bool SkipOldMeshlets(File& f, uint32_t version) {
  const int64_t record = version == 9 ? 40 : 72;
  uint32_t n = f.getVarUInt();
  if (!Fits(f, n, record)) return false;
  if (!n) return true;
  if (version == 10) f.getT<uint8_t>();
  if (!Fits(f, n, record) || !f.pos(f.pos() + n * record)) return false;
  uint32_t words = f.getVarUInt();
  if (!Fits(f, words, 4) || !f.pos(f.pos() + int64_t(words) * 4)) return false;
  Mems<uint8_t> bytes;
  return bytes.load(f);
}

}  // namespace

bool MeshRender::loadData(File& f) {
  del();
  uint32_t version = f.getVarUInt();
  bool ok = f.ok && version <= Version;
  if (ok && version <= 7) {
    ok = loadOld(f, version);
  } else if (ok) {
    ok = vb.load(f) && ib.load(f);
    if (ok && !vb.vtxNum && !ib.indNum) {
      del();
      return f.ok;
    }
    tris = ib.indNum / 3;
    uint32_t m = 0;
    if (ok) ok = f.get(compress) && f.get(flags) && LayoutFits(vb, flags, compress);
    if (ok && (version == 9 || version == 10)) ok = SkipOldMeshlets(f, version);
    if (ok && version >= 11) {
      m = f.getVarUInt();
      ok = f.ok == 1 && (!m || loadPayload(f, version, m));
    }
    if (ok) ok = setFormat(~flags, uint8_t(~compress));
    if (ok && m) {
      linkMeshletBuffers();
      meshletsChanged();
      if (!validateMeshlets()) {
        ReportRejectedMeshlets();
        delMeshlets();
      }
    }
  }
  if (ok) return true;
  del();
  return false;
}

bool MeshRender::load(File& f) {
  uint32_t magic = 0;
  if (f.get(magic) && magic == Magic) return loadData(f);
  del();
  return false;
}

}  // namespace OV
