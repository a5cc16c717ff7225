// The one registry of effect packs from "./effects/". Main thread, GL current.
#pragma once

class qel_effectregistry {
public:
    qel_effectregistry();
    ~qel_effectregistry() = default;
    qel_effectregistry(const qel_effectregistry&) = delete;
    qel_effectregistry& operator=(const qel_effectregistry&) = delete;
    // Deletes all packs and scans "./effects/" again.
    void scan();
};
