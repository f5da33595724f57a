// The discovery documents as Home Assistant reads them: every entity's
// document goes through the checker of Home Assistant's documented options
// (check_bridge_discovery.py), and the two that take commands name their
// command topics, with the payloads that the bridge passes on.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mqtt/entities.h"

namespace {

// What the checker prints for the documents, one line each; its status.
std::string checked(const std::string& messages, int& status)
{
    char folder[] = "/tmp/entities-test-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    const std::string input = std::string(folder) + "/discovery.txt";
    const std::string output = std::string(folder) + "/checked.txt";
    std::ofstream(input) << messages;
    const std::string tests = HALVORY_SOURCE_DIR "/tests/mqtt";
    const std::string command =
        "PYTHONPATH=" + tests + " python3 " + tests + "/check_bridge_discovery.py " + input + " >" + output + " 2>&1";
    status = system(command.c_str());
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    unlink(input.c_str());
    unlink(output.c_str());
    rmdir(folder);
    return text.str();
}

TEST(Entities, EveryDiscoveryDocumentIsOneHomeAssistantTakes)
{
    std::string messages;
    for (const Entity entity : all_entities)
        messages += discovery_topic("homeassistant", "room", entity) + " " + discovery_document("room", entity) + "\n";
    int status = 0;
    const std::string found = checked(messages, status);
    EXPECT_EQ(status, 0) << found;
    EXPECT_NE(found.find("light light halvory_room_light None None None None\n"), std::string::npos) << found;
    EXPECT_NE(found.find("switch automatic halvory_room_automatic None None None None\n"), std::string::npos) << found;
}

TEST(Entities, TheLightAndAutomaticTakeCommandsOnTopicsOfTheirOwn)
{
    for (const Entity entity : all_entities) {
        const bool commanded = entity == Entity::light || entity == Entity::automatic;
        EXPECT_EQ(takes_commands(entity), commanded);
        const std::string document = discovery_document("room", entity);
        EXPECT_EQ(document.find("\"command_topic\":\"" + command_topic("room", entity) + "\"") != std::string::npos,
                  commanded)
            << document;
        EXPECT_EQ(document.find("\"retain\":false") != std::string::npos, commanded) << document;
    }
    EXPECT_EQ(command_topic("room", Entity::light), "halvory/room/light/set");
    EXPECT_EQ(command_topic("room", Entity::automatic), "halvory/room/automatic/set");
    EXPECT_EQ(command_topic("room", Entity::motion), "");
    // The light's document before it took commands, which the bridge empties.
    EXPECT_EQ(retired_light_discovery_topic("homeassistant", "room"),
              "homeassistant/binary_sensor/halvory_room/light/config");
    EXPECT_EQ(discovery_topic("homeassistant", "room", Entity::light), "homeassistant/light/halvory_room/light/config");
}

TEST(Entities, TheCheckerRefusesALightWithoutACommandTopic)
{
    int status = 0;
    const std::string found = checked(
        "homeassistant/light/halvory_room/light/config {\"name\":\"Light\",\"unique_id\":\"x\",\"state_topic\":\"s\","
        "\"availability\":[{\"topic\":\"a\"}]}\n",
        status);
    EXPECT_NE(status, 0) << found;
    EXPECT_NE(found.find("no command_topic"), std::string::npos) << found;
}

}  // namespace
