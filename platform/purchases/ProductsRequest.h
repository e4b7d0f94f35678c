#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Product.h"
#include "core/Result.h"

namespace purchases {

// The catalogue file: {"products": [{"identifier", "title", "price" (decimal text), "currency", "locale"}]}.
// A file that cannot be read or holds a malformed entry is refused whole.
class Catalogue {
public:
    // `purchases/products.json` among the main bundle's resources.
    static std::filesystem::path defaultFile();
    static core::Result<std::vector<Product>> read(const std::filesystem::path& file);
};

struct ProductsResponse {
    std::vector<Product> products;                       // in the catalogue's order
    std::vector<std::string> invalidProductIdentifiers;  // asked for but not in the catalogue, sorted
};

// Looks up products by identifier in the catalogue, once. The answer comes on a global queue, never on the
// caller's thread; after `cancel` none comes.
class ProductsRequest : public std::enable_shared_from_this<ProductsRequest> {
public:
    using Completion = std::function<void(const core::Result<ProductsResponse>& result)>;

    static std::shared_ptr<ProductsRequest> make(std::set<std::string> productIdentifiers,
                                                 std::filesystem::path catalogue = Catalogue::defaultFile());

    void start(Completion completion);
    void cancel() { cancelled_ = true; }

private:
    ProductsRequest(std::set<std::string> productIdentifiers, std::filesystem::path catalogue);

    std::set<std::string> productIdentifiers_;
    std::filesystem::path catalogue_;
    std::atomic<bool> cancelled_ = false;
};

}  // namespace purchases
