/* The iconv interface of scripts/windows.d/sysroot/iconv.c (installed as iconv.h in the Windows sysroot). */
#ifndef LIBRARY_WINDOWS_ICONV_H
#define LIBRARY_WINDOWS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *iconv_t;

iconv_t iconv_open(const char *tocode, const char *fromcode);
size_t iconv(iconv_t cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
