/* velm_encoding.h: Base64 (RFC 4648 standard alphabet, last group padded with "=").
 * Both functions are bounded by the caller's buffer: a result that does not fit fails with
 * 0x0100 and writes nothing beyond the buffer. */
#ifndef VELM_ENCODING_H
#define VELM_ENCODING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes `length` bytes of `data` into `output` as zero-terminated text. `*outputLength` is
 * the capacity of `output` on entry (room for ((length + 2) / 3) * 4 + 1 bytes is needed) and
 * the length of the text on success. Non-zero on success; 0 on failure (0x0D00 bad arguments,
 * 0x0100 the text does not fit). */
int VELMEncodingBase64Encode(const unsigned char* data, int length, char* output,
                             int* outputLength);

/* Decodes `length` characters of `text` into `output`. `*outputLength` is the capacity of
 * `output` on entry and the number of decoded bytes on success; the output is not
 * terminated. Line feeds and carriage returns are skipped; any other character outside the
 * alphabet, a misplaced "=" or a length that is not whole groups fails with 0x0D00. Non-zero
 * on success; 0 on failure (0x0D00, or 0x0100 when the bytes do not fit). */
int VELMEncodingBase64Decode(const char* text, int length, unsigned char* output,
                             int* outputLength);

#ifdef __cplusplus
}
#endif

#endif
