/*
 * Fills an OpenSSL certificate store from data embedded in the program. LoadRootStore decompresses
 * it into a memory file, and ParseRootStore walks the size-prefixed records there, decoding each
 * in place.
 */
#include "engine/net/root_store.h"

#include <openssl/x509.h>

#include "engine/base/exit.h"
#include "engine/file/compress.h"
#include "engine/file/file.h"

namespace OV {

void ParseRootStore(File& f, X509_STORE* store) {
  f.pos(0);
  while (f.pos() < f.size()) {
    uint16_t size = 0;
    f.get(size);
    if (!f.ok || size == 0 || size > f.left()) ExitCheck("Invalid Certificate size", __FILE__, __LINE__);
    const uint8_t* der = f.memData() + f.pos();
    X509* cert = d2i_X509(nullptr, &der, size);
    // d2i_X509 moves der past what it decoded, so a certificate shorter than its record is caught
    // too.
    if (!cert || der != f.memData() + f.pos() + size) ExitCheck("Can't load Certificate", __FILE__, __LINE__);
    // A root listed twice is harmless; the store keeps one.
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
    // Reading through memData does not move f: with a first record of size 1000, this goes from 2
    // to 1002.
    f.pos(f.pos() + size);
  }
}

void LoadRootStore(X509_STORE* store) {
  File packed(RootStorePacked, RootStorePackedSize);
  File unpacked;
  if (!DecompressRaw(packed, unpacked, COMPRESS_LZ4, RootStorePackedSize, RootStoreSize, true, nullptr))
    ExitCheck("Can't decompress Certificates", __FILE__, __LINE__);
  if (unpacked.kind() != FILE_MEM) ExitCheck("Src should be FILE_MEM", __FILE__, __LINE__);
  ParseRootStore(unpacked, store);
}

}  // namespace OV
