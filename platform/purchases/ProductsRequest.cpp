/*
 * Reads the product catalogue from a JSON file, formats prices with ICU, and answers product
 * lookups. `Catalogue::read` turns the file into products and refuses the whole file at the first
 * bad entry. `ProductsRequest::start` runs that read on a global queue and splits the requested
 * identifiers into found products and unknown ones. The answering mutex ties the answer to
 * `cancel`, so a cancelled request stays silent.
 */
#include "ProductsRequest.h"

#include <unicode/unistr.h>
#include <unicode/unum.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/Bundle.h"
#include "core/Locale.h"
#include "dispatch/Queue.h"

namespace purchases {
namespace {

core::Error catalogueError(ErrorCode code, const std::string& description) {
    return core::Error::make(errorDomain, static_cast<long long>(code), description);
}

std::string text(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    // A missing key, or a value of another type such as a JSON number, reads as the empty string.
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool isCurrencyCode(const std::string& code) {
    if (code.size() != 3) return false;
    for (const char c : code)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

}  // namespace

std::string Product::localizedPrice() const {
    // This fallback, such as "4.50 EUR", is returned whenever ICU cannot open or fill the
    // formatter.
    const std::string plain = price.toString() + " " + currencyCode;
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = priceLocale.empty() ? core::Locale::current().identifier() : priceLocale;
    UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status)) return plain;
    UChar code[4] = {};
    for (std::size_t i = 0; i < 3 && i < currencyCode.size(); ++i) code[i] = static_cast<UChar>(currencyCode[i]);
    unum_setTextAttribute(format, UNUM_CURRENCY_CODE, code, 3, &status);
    UChar out[64] = {};
    const std::string digits = price.toString();
    // The price goes in as decimal text, so ICU formats the exact value rather than a rounded
    // double.
    const int32_t length =
        unum_formatDecimal(format, digits.c_str(), static_cast<int32_t>(digits.size()), out, 64, nullptr, &status);
    unum_close(format);
    // A length of 64 or more means the text did not fit in `out`, so the plain form is used.
    if (U_FAILURE(status) || length <= 0 || length >= 64) return plain;
    std::string result;
    icu::UnicodeString(out, length).toUTF8String(result);
    return result;
}

std::filesystem::path Catalogue::defaultFile() {
    return core::Bundle::main().resourcesFolder() / "purchases" / "products.json";
}

core::Result<std::vector<Product>> Catalogue::read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return catalogueError(ErrorCode::catalogueUnreadable, "The product catalogue cannot be read.");
    const nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("products") || !root["products"].is_array())
        return catalogueError(ErrorCode::catalogueInvalid, "The product catalogue is not a list of products.");
    std::vector<Product> products;
    for (const auto& entry : root["products"]) {
        // Every earlier entry was accepted or the loop already returned, so the count of products
        // gives the 1-based position: the third entry reads "Product 3 of the catalogue ".
        const std::string position = "Product " + std::to_string(products.size() + 1) + " of the catalogue ";
        if (!entry.is_object()) return catalogueError(ErrorCode::catalogueInvalid, position + "is not an object.");
        Product product;
        // Title and locale are not checked and may stay empty. An empty locale falls back to the
        // current one in `localizedPrice`.
        product.productIdentifier = text(entry, "identifier");
        product.localizedTitle = text(entry, "title");
        product.currencyCode = text(entry, "currency");
        product.priceLocale = text(entry, "locale");
        // A price written as a JSON number gives empty text, which `parse` refuses, so such an
        // entry makes the whole file invalid.
        const auto price = Decimal::parse(text(entry, "price"));
        if (product.productIdentifier.empty())
            return catalogueError(ErrorCode::catalogueInvalid, position + "has no identifier.");
        if (!price) return catalogueError(ErrorCode::catalogueInvalid, position + "has no price as decimal text.");
        if (!isCurrencyCode(product.currencyCode))
            return catalogueError(ErrorCode::catalogueInvalid, position + "has no three-letter currency code.");
        product.price = *price;
        products.push_back(std::move(product));
    }
    return products;
}

std::shared_ptr<ProductsRequest> ProductsRequest::make(std::set<std::string> productIdentifiers,
                                                       std::filesystem::path catalogue) {
    return std::shared_ptr<ProductsRequest>(new ProductsRequest(std::move(productIdentifiers), std::move(catalogue)));
}

ProductsRequest::ProductsRequest(std::set<std::string> productIdentifiers, std::filesystem::path catalogue)
    : productIdentifiers_(std::move(productIdentifiers)), catalogue_(std::move(catalogue)) {}

void ProductsRequest::start(Completion completion) {
    dispatch::Queue::global(dispatch::QoS::userInitiated)->async([self = shared_from_this(), completion] {
        // The file is read before the lock is taken, so a `cancel` issued during the read does not
        // wait for it.
        auto catalogue = Catalogue::read(self->catalogue_);
        // The lock is held through the completion call, which is what makes `cancel` wait for an
        // answer already under way. The completion must therefore not call `cancel` on this
        // request, because `std::mutex` is not recursive.
        const std::lock_guard answering(self->answering_);
        if (self->cancelled_) return;
        if (!catalogue) {
            completion(catalogue.error());
            return;
        }
        ProductsResponse response;
        std::set<std::string> missing = self->productIdentifiers_;
        for (const Product& product : catalogue.value()) {
            // `erase` returns 1 only for the first catalogue entry with a requested identifier. A
            // duplicate in the file is therefore listed once, and unrequested products are
            // skipped.
            if (missing.erase(product.productIdentifier) > 0) response.products.push_back(product);
        }
        // What is left was never found, and the set keeps it sorted.
        response.invalidProductIdentifiers.assign(missing.begin(), missing.end());
        completion(response);
    });
}

void ProductsRequest::cancel() {
    const std::lock_guard answering(answering_);
    cancelled_ = true;
}

}  // namespace purchases
