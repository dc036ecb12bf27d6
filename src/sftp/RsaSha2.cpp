#include "RsaSha2.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include <cstring>
#include <libssh2.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sftp::rsa {

namespace {

const QByteArray kRsa = QByteArrayLiteral("ssh-rsa");
const QByteArray kSha256 = QByteArrayLiteral("rsa-sha2-256");
const QByteArray kOpenSshBegin = QByteArrayLiteral("-----BEGIN OPENSSH PRIVATE KEY-----");
const QByteArray kOpenSshEnd = QByteArrayLiteral("-----END OPENSSH PRIVATE KEY-----");

// The SSH wire format's strings and numbers; a read past the end gives empty
// values and marks the reader bad.
struct Reader {
    QByteArray data;
    qsizetype at = 0;
    bool bad = false;

    quint32 U32() {
        if (data.size() - at < 4) {
            bad = true;
            return 0;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(data.constData() + at);
        at += 4;
        return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
    }
    QByteArray String() {
        const quint32 length = U32();
        if (bad || quint32(data.size() - at) < length) {
            bad = true;
            return QByteArray();
        }
        at += length;
        return data.mid(at - length, length);
    }
};

void PutU32(QByteArray& out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xff);
}

void PutString(QByteArray& out, const QByteArray& value) {
    PutU32(out, quint32(value.size()));
    out += value;
}

using Key = std::shared_ptr<EVP_PKEY>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Bn ToBn(const QByteArray& mpint) {
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(mpint.constData()),
                        int(mpint.size()), nullptr),
              &BN_free);
}

QByteArray ToMpint(const BIGNUM* n) {
    QByteArray bytes(BN_num_bytes(n) + 1, '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()) + 1);
    // A leading zero keeps a number whose top bit is set positive.
    return bytes.size() > 1 && (bytes[1] & 0x80) ? bytes : bytes.mid(1);
}

// The body of an OpenSSH-format key file; empty for any other file.
QByteArray OpenSshBody(const QByteArray& file) {
    const qsizetype begin = file.indexOf(kOpenSshBegin);
    const qsizetype end = file.indexOf(kOpenSshEnd);
    if (begin < 0 || end < begin)
        return QByteArray();
    const QByteArray text =
        file.mid(begin + kOpenSshBegin.size(), end - begin - kOpenSshBegin.size());
    const QByteArray body = QByteArray::fromBase64(text.simplified().replace(' ', ""));
    return body.startsWith(QByteArrayLiteral("openssh-key-v1\0")) ? body : QByteArray();
}

// An OpenSSH-format file after its magic: cipher, kdf, kdf options, key count.
struct OpenSshFile {
    QByteArray cipher;
    QByteArray publicBlob;
    QByteArray privateSection;
};

std::optional<OpenSshFile> ParseOpenSsh(const QByteArray& body) {
    Reader r{body, qsizetype(sizeof "openssh-key-v1")};
    OpenSshFile f;
    f.cipher = r.String();
    r.String();
    r.String();
    if (r.U32() != 1)
        return std::nullopt;
    f.publicBlob = r.String();
    f.privateSection = r.String();
    return r.bad ? std::nullopt : std::optional(f);
}

// The RSA key of an unencrypted OpenSSH-format private section.
Key FromOpenSsh(const QByteArray& section) {
    Reader r{section};
    if (r.U32() != r.U32() || r.String() != kRsa)
        return nullptr;
    const Bn n = ToBn(r.String()), e = ToBn(r.String()), d = ToBn(r.String()),
             iqmp = ToBn(r.String()), p = ToBn(r.String()), q = ToBn(r.String());
    if (r.bad)
        return nullptr;
    // The file leaves out d mod (p-1) and d mod (q-1); OpenSSL wants them.
    const Bn dp(BN_new(), &BN_free), dq(BN_new(), &BN_free), p1(BN_dup(p.get()), &BN_free),
        q1(BN_dup(q.get()), &BN_free);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          &OSSL_PARAM_BLD_free);
    if (!BN_sub_word(p1.get(), 1) || !BN_sub_word(q1.get(), 1) ||
        !BN_mod(dp.get(), d.get(), p1.get(), ctx.get()) ||
        !BN_mod(dq.get(), d.get(), q1.get(), ctx.get()))
        return nullptr;
    const std::pair<const char*, const BIGNUM*> parts[] = {
        {OSSL_PKEY_PARAM_RSA_N, n.get()},          {OSSL_PKEY_PARAM_RSA_E, e.get()},
        {OSSL_PKEY_PARAM_RSA_D, d.get()},          {OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get()},
    };
    for (const auto& [name, value] : parts)
        if (!OSSL_PARAM_BLD_push_BN(build.get(), name, value))
            return nullptr;
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build.get());
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (from && EVP_PKEY_fromdata_init(from) > 0)
        EVP_PKEY_fromdata(from, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(params);
    return Key(key, &EVP_PKEY_free);
}

Key FromPem(const QByteArray& file, const QByteArray& passphrase) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(file.constData(), int(file.size())), &BIO_free);
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr,
                                    const_cast<char*>(passphrase.constData())),
            &EVP_PKEY_free);
    return key && EVP_PKEY_is_a(key.get(), "RSA") ? key : nullptr;
}

Key LoadKey(const QString& path, const QByteArray& passphrase) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray file = f.readAll();
    if (const QByteArray body = OpenSshBody(file); !body.isEmpty()) {
        const auto parsed = ParseOpenSsh(body);
        return parsed && parsed->cipher == "none" ? FromOpenSsh(parsed->privateSection) : nullptr;
    }
    return FromPem(file, passphrase);
}

QByteArray BlobOf(EVP_PKEY* key) {
    BIGNUM* e = nullptr;
    BIGNUM* n = nullptr;
    QByteArray blob;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) &&
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n)) {
        PutString(blob, kRsa);
        PutString(blob, ToMpint(e));
        PutString(blob, ToMpint(n));
    }
    BN_free(e);
    BN_free(n);
    return blob;
}

std::optional<QByteArray> Sign(EVP_PKEY* key, const QByteArray& data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    std::size_t length = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, in, std::size_t(data.size())) <= 0)
        return std::nullopt;
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in,
                       std::size_t(data.size())) <= 0)
        return std::nullopt;
    return signature.left(qsizetype(length));
}

int SignCallback(LIBSSH2_SESSION*, unsigned char** sig, size_t* sigLength,
                 const unsigned char* data, size_t dataLength, void** abstract) {
    const auto* sign = static_cast<const Signer*>(*abstract);
    const auto signature =
        (*sign)(QByteArray(reinterpret_cast<const char*>(data), qsizetype(dataLength)));
    if (!signature)
        return -1;
    // libssh2 frees it with the session's allocator, which is malloc's.
    *sig = static_cast<unsigned char*>(std::malloc(std::size_t(signature->size())));
    if (!*sig)
        return -1;
    std::memcpy(*sig, signature->constData(), std::size_t(signature->size()));
    *sigLength = std::size_t(signature->size());
    return 0;
}

bool SendAll(int fd, const QByteArray& data) {
    for (qsizetype at = 0; at < data.size();) {
        const ssize_t n =
            ::send(fd, data.constData() + at, std::size_t(data.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

bool ReceiveAll(int fd, char* into, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        const ssize_t n = ::recv(fd, into + at, count - at, 0);
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

// The agent protocol's sign request with the flag asking for rsa-sha2-256.
std::optional<QByteArray> AgentSign(const QString& socketPath, const QByteArray& blob,
                                    const QByteArray& data) {
    constexpr char kSignRequest = 13, kSignResponse = 14;
    constexpr quint32 kRsaSha256Flag = 2;
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    // A local agent answers at once; one that hangs must not hold the login up.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    QByteArray body(1, kSignRequest);
    PutString(body, blob);
    PutString(body, data);
    PutU32(body, kRsaSha256Flag);
    QByteArray request;
    PutString(request, body);
    QByteArray answer;
    char header[4];
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SendAll(fd, request) && ReceiveAll(fd, header, sizeof header)) {
        const quint32 length = Reader{QByteArray(header, 4)}.U32();
        if (length > 0 && length < (1u << 20)) {
            answer.resize(qsizetype(length));
            if (!ReceiveAll(fd, answer.data(), length))
                answer.clear();
        }
    }
    ::close(fd);
    if (answer.isEmpty() || answer[0] != kSignResponse)
        return std::nullopt;
    Reader outer{answer.mid(1)};
    Reader signature{outer.String()};
    const QByteArray name = signature.String();
    const QByteArray bytes = signature.String();
    // An agent too old for the flag answers with a SHA-1 signature: no use.
    return name == kSha256 && !signature.bad ? std::optional(bytes) : std::nullopt;
}

} // namespace

bool ServerReadsRenamedBlob(const QByteArray& banner) {
    static const QRegularExpression openSsh(QStringLiteral("^SSH-2\\.0-OpenSSH_(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = openSsh.match(QString::fromLatin1(banner));
    if (!m.hasMatch())
        return false;
    const int major = m.captured(1).toInt(), minor = m.captured(2).toInt();
    return major > 7 || (major == 7 && minor >= 2);
}

bool IsRsa(const QByteArray& blob) {
    return Reader{blob}.String() == kRsa;
}

int Login(LIBSSH2_SESSION* session, const std::string& user, const QByteArray& blob,
          const Signer& sign) {
    QByteArray renamed;
    PutString(renamed, kSha256);
    renamed += blob.mid(4 + kRsa.size());
    void* abstract = const_cast<Signer*>(&sign);
    return libssh2_userauth_publickey(session, user.c_str(),
                                      reinterpret_cast<const unsigned char*>(renamed.constData()),
                                      std::size_t(renamed.size()), &SignCallback, &abstract);
}

Signer AgentSigner(const QString& socket, const QByteArray& blob) {
    return [socket, blob](const QByteArray& data) { return AgentSign(socket, blob, data); };
}

std::optional<QByteArray> KeyFileBlob(const QString& path) {
    QByteArray blob;
    QFile pub(path + QStringLiteral(".pub"));
    QFile priv(path);
    if (pub.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = pub.readAll().simplified().split(' ');
        if (fields.size() >= 2)
            blob = QByteArray::fromBase64(fields[1]);
    } else if (priv.open(QIODevice::ReadOnly)) {
        const QByteArray file = priv.readAll();
        if (const QByteArray body = OpenSshBody(file); !body.isEmpty()) {
            if (const auto parsed = ParseOpenSsh(body))
                blob = parsed->publicBlob;
        } else if (const Key key = FromPem(file, QByteArray())) {
            blob = BlobOf(key.get());
        }
    }
    return IsRsa(blob) ? std::optional(blob) : std::nullopt;
}

Signer KeyFileSigner(const QString& path, const QByteArray& passphrase) {
    return [path, passphrase](const QByteArray& data) -> std::optional<QByteArray> {
        const Key key = LoadKey(path, passphrase);
        return key ? Sign(key.get(), data) : std::nullopt;
    };
}

bool CanSign(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray body = OpenSshBody(f.readAll());
    if (body.isEmpty())
        return true;
    const auto parsed = ParseOpenSsh(body);
    return parsed && parsed->cipher == "none";
}

} // namespace sftp::rsa
