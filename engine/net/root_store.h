// The embedded root-certificate store: public root authorities packed at
// build time as one LZ4 block (compression type 5) that unpacks to records of
// a little-endian u16 size followed by that many bytes of DER certificate.
#pragma once
#include <cstdint>

typedef struct x509_store_st X509_STORE;

namespace OV {

class File;

// Generated into the build tree from the system's CA bundle.
extern const uint8_t RootStorePacked[];
extern const int32_t RootStorePackedSize;
extern const int32_t RootStoreSize;  // unpacked

// Adds every record of the unpacked store in f (from position 0) to store.
// A corrupt record is fatal: the store is part of the program.
void ParseRootStore(File& f, X509_STORE* store);
// Unpacks and parses the embedded store; fatal when it does not unpack.
void LoadRootStore(X509_STORE* store);

}  // namespace OV
