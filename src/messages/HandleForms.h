#pragma once

#include <QString>

// A handle in the forms a search of the Messages database matches: as the claimed text gives it,
// and as Messages keeps it. Messages keeps a phone number in E.164 ("+447700900123"), made from
// what it was given with the Mac's region as the default country; an e-mail address, a short
// code and anything that is not a phone number stay as written. Rows match either form in
// `handle.id`, `handle.uncanonicalized_id` or the chat's identifier, without regard to case.
struct HandleForms {
    QString asClaimed;
    QString kept;

    // A handle matched only as written.
    explicit HandleForms(const QString& handle) : asClaimed(handle), kept(handle) {}
    HandleForms(QString claimed, QString keptForm)
        : asClaimed(std::move(claimed)), kept(std::move(keptForm)) {}

    // `handle` with the form Messages keeps for it on a Mac whose region is `region` (an ISO
    // 3166 two-letter code such as "GB"; empty or unknown: only numbers given with "+" convert).
    static HandleForms of(const QString& handle, const QString& region);
    // The Mac's region: `configured` when given (tests and fault campaigns), else the territory
    // of the system locale ("US" when it names none).
    static QString macRegion(const QString& configured = {});

    bool operator==(const HandleForms&) const = default;
};
