/* iconv() for the Windows sysroot, on the system's own code page conversions: whole strings of a
 * code page (or UTF-16LE) into UTF-8. Windows has no iconv, and Debian ships none for MinGW; no
 * recipe builds it in at present. */

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "iconv.h"

struct converter {
    UINT from; /* a Windows code page, or 1200 for UTF-16LE */
};

static UINT code_page(const char *name) {
    if (_stricmp(name, "UTF-8") == 0 || _stricmp(name, "UTF8") == 0)
        return CP_UTF8;
    if (_stricmp(name, "UTF-16LE") == 0)
        return 1200;
    if (_stricmp(name, "ASCII") == 0 || _stricmp(name, "US-ASCII") == 0)
        return 20127;
    if (_stricmp(name, "MacRoman") == 0)
        return 10000;
    if (_strnicmp(name, "CP", 2) == 0 && name[2] >= '0' && name[2] <= '9')
        return (UINT)strtoul(name + 2, NULL, 10);
    return 0;
}

iconv_t iconv_open(const char *tocode, const char *fromcode) {
    const UINT from = code_page(fromcode);
    struct converter *c;
    if (code_page(tocode) != CP_UTF8 || from == 0 || (from != 1200 && !IsValidCodePage(from))) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    c = malloc(sizeof *c);
    if (!c) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    c->from = from;
    return c;
}

int iconv_close(iconv_t cd) {
    free(cd);
    return 0;
}

/* Converts all of the input at once; a partial character or one the code page lacks is EILSEQ. */
size_t iconv(iconv_t cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft) {
    const struct converter *c = cd;
    wchar_t *wide;
    int wideLength, length;
    if (!inbuf || !*inbuf || *inleft == 0)
        return 0;
    if (*inleft > 0x3fffffff) {
        errno = E2BIG;
        return (size_t)-1;
    }
    if (c->from == 1200) {
        if (*inleft % 2 != 0) {
            errno = EINVAL;
            return (size_t)-1;
        }
        wideLength = (int)(*inleft / 2);
        wide = malloc(*inleft);
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        memcpy(wide, *inbuf, *inleft);
    } else {
        const DWORD flags = c->from == CP_UTF8 || c->from >= 50000 ? 0 : MB_ERR_INVALID_CHARS;
        wideLength = MultiByteToWideChar(c->from, flags, *inbuf, (int)*inleft, NULL, 0);
        if (wideLength <= 0) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        wide = malloc(sizeof(wchar_t) * (size_t)wideLength);
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        MultiByteToWideChar(c->from, flags, *inbuf, (int)*inleft, wide, wideLength);
    }
    length = WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, NULL, 0, NULL, NULL);
    if (length <= 0 || (size_t)length > *outleft) {
        free(wide);
        errno = length <= 0 ? EILSEQ : E2BIG;
        return (size_t)-1;
    }
    WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, *outbuf, length, NULL, NULL);
    free(wide);
    *inbuf += *inleft;
    *inleft = 0;
    *outbuf += length;
    *outleft -= (size_t)length;
    return 0;
}
