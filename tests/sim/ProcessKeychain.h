#pragma once

#include "ProcessLife.h"
#include "identity/TokenStore.h"

#include <functional>
#include <memory>
#include <optional>

// A process's keychain, over the one item that outlives every process. An ended process
// reads nothing and changes nothing; every change is shown to the simulation's watch.
class ProcessKeychain final : public TokenStore {
public:
    using Item = std::shared_ptr<std::optional<QString>>;
    using Watch =
        std::function<void(const std::optional<QString>& before, const std::optional<QString>& after)>;

    ProcessKeychain(Item item, std::shared_ptr<ProcessLife> life, Watch watch)
        : item_(std::move(item)), life_(std::move(life)), watch_(std::move(watch)) {}

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<Result<void, KeychainError>> save(QString token) override;
    QCoro::Task<void> remove() override;

private:
    void change(std::optional<QString> after);

    Item item_;
    std::shared_ptr<ProcessLife> life_;
    Watch watch_;
};
