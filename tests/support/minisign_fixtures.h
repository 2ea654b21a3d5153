#pragma once
// Keys and a signature made once with minisign 0.11 ("minisign -G -W", "minisign -C" with the
// password "correct horse", "minisign -S -t ..."), for tests that must run where minisign does
// not (the Windows build's tests under Wine). Ed25519 is deterministic: signing the same bytes
// with the same key and trusted comment gives exactly minisign's signature.
#include <string_view>

namespace minisignfixture {

inline constexpr std::string_view kPublicKey =
    "RWQJ2ao4lEgi0aRKDaZ4KZAJzQC4waPOPC//sLQivLdmTb8yeatZ9BvI";
inline constexpr std::string_view kSecretKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAACdmqOJRIItGVYxC5Bmsbtc"
    "C"
    "VVyp+N1lnoi5Y9Cwjq7CWDrRqVJoSbKRKDaZ4KZAJzQC4waPOPC//"
    "sLQivLdmTb8yeatZ9BvIAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAA=\n";
// The same key under minisign's own password protection: scrypt with its limits of 1 GiB.
inline constexpr std::string_view kProtectedSecretKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWRTY0Iyn5fjg5timMGztEpXDBpcZvNuHD0E+Y1jvQluhzKltLcAAAACAAAAAAAAAEAAAAAAM+"
    "kbdTIXBRDgPOPoZcijAA6"
    "oc+SyqhGbn1f/KeMFq32fO473I7EE7TPubWwyzB8s6zK1GkF7jSrxFYFJHtBL1cnqJviZmNBTeXeZeqz2fwk++J5/"
    "eDL1GU"
    "5a2WJUKaKdJbb9Mh77JeU=\n";
inline constexpr std::string_view kPassword = "correct horse";

// A second key, unrelated to the first.
inline constexpr std::string_view kOtherPublicKey =
    "RWScK6MkXzGT7t9nOLXWhgfBngPHUJ0CrwCxpmjNiiaLrW2WDF5gypnE";
inline constexpr std::string_view kOtherSecretKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAnCujJF8xk+"
    "5IcMSXaAoKfWT"
    "uwiFoCuk8JiKiey9UDZt8DcYBdqGTS99nOLXWhgfBngPHUJ0CrwCxpmjNiiaLrW2WDF5gypnEAAAAAAAAAAAAAAAAAAAAA"
    "A"
    "AAAAAAAAAAAAAAAAAAAAA=\n";

// minisign's signature of kSignedFile with the first key under kTrustedComment.
inline constexpr std::string_view kSignedFile = "[self]\r\nIAM=Ostrivane.exe|1|2\r\n";
inline constexpr std::string_view kTrustedComment =
    "timestamp:1700000000\tfile:updates.lst\thashed\tserial:42";
inline constexpr std::string_view kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQJ2ao4lEgi0bRRRMApO7nYcmUmQCgw4e2nRXBhuTiItVCp+7GrI14+"
    "cGwDIhJkZAttD0xEHsiBxDVACUqWAFvULv59aE7"
    "Eews=\n"
    "trusted comment: timestamp:1700000000\tfile:updates.lst\thashed\tserial:42\n"
    "XGtG41tX+Vn7PPUXng++4quhTzXouTJ6sfbw+pCeMpdIC3sDnIq/AVE8e7h/W9PaCk5+bQgPKJBGF5UMUgfpDA==\n";

}  // namespace minisignfixture
