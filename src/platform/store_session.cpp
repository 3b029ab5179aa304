/*
 * Opens the override store on first use and keeps the result for later calls.
 */
#include "ostrel/store_session.h"

#include "platform/error_line.h"

StoreSession::StoreSession(Opener opener, std::ostream& err)
    : opener_(std::move(opener)), err_(err) {}

StoreSession::~StoreSession() = default;

OverrideStore* StoreSession::store() {
    if (!opened_) {
        // Set before the attempt, so a failed open is reported once and later calls just return
        // null.
        opened_ = true;
        std::string error;
        store_ = opener_(error);
        if (!store_) err_ << kErrorPrefix << error << std::endl;
    }
    return store_.get();
}

StoreSession::Opener platformStoreOpener(StoreSettings settings) {
    return [settings = std::move(settings)](std::string& error) -> std::shared_ptr<OverrideStore> {
        return openPlatformStore(settings, error);
    };
}
