/* velm_crypt.h: the appliance's byte cipher for stored passwords. It is its own inverse
 * (applying it to its output gives the input back), keeps zero bytes as they are and never
 * turns another byte into zero, so a password stays a zero-terminated text of the same
 * length. The key table is one constant of the library (kByteCipherKey), shared with
 * VLIBCryptSzEncrypt. */
#ifndef VELM_CRYPT_H
#define VELM_CRYPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Applies the cipher to `length` bytes of `input` into `output` (may be the same buffer).
 * 0, or -1 with 0x0D00 for bad arguments. */
int VELMBufCrypt(const unsigned char* input, int length, unsigned char* output);

/* Applies the cipher to the zero-terminated `text` into `output` as a zero-terminated text of
 * the same length. Returns that length, or -1 with 0x0D00 (bad arguments) or 0x0100
 * (outputSize not above the text's length; nothing is written then). */
int VELMStrCrypt(const char* text, char* output, int outputSize);

#ifdef __cplusplus
}
#endif

#endif
