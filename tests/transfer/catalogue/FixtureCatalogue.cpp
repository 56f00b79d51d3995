// A union catalogue for the tests, on YAZ's generic front-end server: Z39.50 and SRU on one port,
// one process an association. It serves the records of the directory FIXTURE_DIR, each in a file
// named by its ISBN ("9787020002207.mrc", ISO 2709); beside a record, "ISBN.silent" makes the
// search never answer, "ISBN.cut" ends the server in the middle of its answer and "ISBN.diag"
// answers with a diagnostic. A file "account" ("USER PASSWORD") refuses every other login.

#include <yaz/backend.h>
#include <yaz/diagbib1.h>
#include <yaz/marcdisp.h>
#include <yaz/oid_db.h>
#include <yaz/querytowrbuf.h>
#include <yaz/wrbuf.h>
#include <yaz/yaz-iconv.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Directory() {
    const char *dir = std::getenv("FIXTURE_DIR");
    return dir ? dir : ".";
}

bool Exists(const std::string &isbn, const char *suffix) {
    return access((Directory() + "/" + isbn + suffix).c_str(), F_OK) == 0;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The last run of ISBN characters in the query, however it was put (RPN or CQL).
std::string IsbnOf(const Z_Query *query) {
    WRBUF text = wrbuf_alloc();
    yaz_query_to_wrbuf(text, query);
    const std::string said = wrbuf_cstr(text);
    wrbuf_destroy(text);
    std::string isbn, run;
    for (const char c : said + " ") {
        if ((c >= '0' && c <= '9') || c == 'X') {
            run += c;
        } else {
            if (run.size() == 10 || run.size() == 13)
                isbn = run;
            run.clear();
        }
    }
    return isbn;
}

struct Session {
    std::string isbn;  // of the last search
};

int Search(void *handle, bend_search_rr *rr) {
    auto *session = static_cast<Session *>(handle);
    session->isbn = IsbnOf(rr->query);
    if (Exists(session->isbn, ".silent")) {
        sleep(60);
        _exit(0);
    }
    if (Exists(session->isbn, ".diag")) {
        rr->errcode = YAZ_BIB1_TEMPORARY_SYSTEM_ERROR;
        rr->errstring = odr_strdup(rr->stream, "fixture diagnostic");
        return 0;
    }
    rr->hits = Exists(session->isbn, ".mrc") || Exists(session->isbn, ".cut") ? 1 : 0;
    return 0;
}

// Whether the bytes are UTF-8 (well-formed sequences; enough for the fixtures).
bool IsUtf8(const std::string &bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = c < 0x80           ? 1
                                   : (c >> 5) == 0x6  ? 2
                                   : (c >> 4) == 0xE  ? 3
                                   : (c >> 3) == 0x1E ? 4
                                                      : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2)
                return false;
        }
        i += length;
    }
    return true;
}

int Fetch(void *handle, bend_fetch_rr *rr) {
    auto *session = static_cast<Session *>(handle);
    if (Exists(session->isbn, ".cut"))
        _exit(0);
    const std::string record = ReadAll(Directory() + "/" + session->isbn + ".mrc");
    rr->basename = odr_strdup(rr->stream, "Default");
    rr->last_in_set = 1;
    if (rr->request_format && oid_oidcmp(rr->request_format, yaz_oid_recsyn_xml) == 0) {
        // SRU: MARCXML, in UTF-8 as XML is.
        yaz_marc_t marc = yaz_marc_create();
        yaz_marc_xml(marc, YAZ_MARC_MARCXML);
        yaz_iconv_t cd = IsUtf8(record) ? nullptr : yaz_iconv_open("utf-8", "gbk");
        if (cd)
            yaz_marc_iconv(marc, cd);
        const char *xml = nullptr;
        size_t length = 0;
        yaz_marc_decode_buf(marc, record.data(), int(record.size()), &xml, &length);
        rr->record = static_cast<char *>(odr_malloc(rr->stream, length));
        std::memcpy(rr->record, xml, length);
        rr->len = int(length);
        rr->output_format = odr_oiddup(rr->stream, yaz_oid_recsyn_xml);
        yaz_marc_destroy(marc);
        if (cd)
            yaz_iconv_close(cd);
        return 0;
    }
    rr->record = static_cast<char *>(odr_malloc(rr->stream, record.size()));
    std::memcpy(rr->record, record.data(), record.size());
    rr->len = int(record.size());
    rr->output_format =
        odr_oiddup(rr->stream, rr->request_format ? rr->request_format : yaz_oid_recsyn_usmarc);
    return 0;
}

// The login's user and password, however the client sent them.
std::string LoginOf(const Z_IdAuthentication *auth) {
    if (!auth)
        return {};
    if (auth->which == Z_IdAuthentication_open)
        return auth->u.open;
    if (auth->which == Z_IdAuthentication_idPass && auth->u.idPass->userId && auth->u.idPass->password)
        return std::string(auth->u.idPass->userId) + "/" + auth->u.idPass->password;
    return {};
}

bend_initresult *Init(bend_initrequest *q) {
    // The association's process ends with the server's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto *result = static_cast<bend_initresult *>(odr_malloc(q->stream, sizeof(bend_initresult)));
    result->errcode = 0;
    result->errstring = nullptr;
    result->handle = new Session;
    std::string account = ReadAll(Directory() + "/account");
    while (!account.empty() && (account.back() == '\n' || account.back() == '\r'))
        account.pop_back();
    if (const std::size_t blank = account.find(' '); blank != std::string::npos)
        account[blank] = '/';
    if (!account.empty() && LoginOf(q->auth) != account) {
        result->errcode = YAZ_BIB1_INIT_AC_BAD_USERID_AND_OR_PASSWORD;
        result->errstring = odr_strdup(q->stream, "wrong account");
    }
    q->bend_search = Search;
    q->bend_fetch = Fetch;
    q->implementation_name = odr_strdup(q->stream, "fixture catalogue");
    return result;
}

void Close(void *handle) {
    delete static_cast<Session *>(handle);
}

}  // namespace

int main(int argc, char **argv) {
    return statserv_main(argc, argv, Init, Close);
}
