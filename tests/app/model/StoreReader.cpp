// Opens the store file named on the command line read-only, in a process of its own, and prints what it sees:
// "workouts=<n> pushUps=<n> pushUpsSince=<n> canSave=<0|1>". The third figure counts push-ups stamped at or after
// the second argument (seconds since 2001), the widget's query.
#include <cstdio>
#include <cstdlib>

#include "model/PushUp.h"
#include "model/PushUpSet.h"
#include "model/UpdatedCoreDataStack.h"
#include "model/Workout.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <store file> <since>\n", argv[0]);
        return 2;
    }
    UpdatedCoreDataStack::Options options;
    options.storeFile = argv[1];
    options.readOnly = true;
    UpdatedCoreDataStack stack(options);
    if (stack.persistentContainer().loadError) {
        std::fprintf(stderr, "%s\n", stack.persistentContainer().loadError->localizedDescription.c_str());
        return 1;
    }
    const core::Date since = core::Date::fromSecondsSince2001(std::atof(argv[2]));
    int status = 0;
    stack.backgroundContext().performAndWait([&] {
        auto& context = stack.backgroundContext();
        auto request = Workout::fetchRequest();
        request.sortDescriptors = {{"start", true}};
        request.prefetch = {"sets.pushUps"};
        auto workouts = context.fetch(request);
        auto pushUpRequest = PushUp::fetchRequest();
        pushUpRequest.predicate = store::Key("timeStamp") >= since;
        auto recent = context.fetch(pushUpRequest);
        if (!workouts || !recent) {
            status = 1;
            return;
        }
        std::size_t pushUps = 0;
        for (const auto& w : workouts.value()) {
            for (PushUpSet* set : w->sets()) {
                pushUps += set->pushUps().size();
            }
        }
        std::printf("workouts=%zu pushUps=%zu pushUpsSince=%zu canSave=%d\n", workouts->size(), pushUps, recent->size(),
                    stack.canSave() ? 1 : 0);
    });
    return status;
}
