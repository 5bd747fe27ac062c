// A minimal Matrix client in Go's standard library, for bench/whole-run: logs in, sends one
// message and logs out over one kept connection, as the bot does.
//
//	go-client BASEURL LOGIN.json SEND.json
package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"os"
)

func call(client *http.Client, method, url, token string, body []byte) ([]byte, error) {
	request, err := http.NewRequest(method, url, bytes.NewReader(body))
	if err != nil {
		return nil, err
	}
	request.Header.Set("Content-Type", "application/json")
	request.Header.Set("User-Agent", "bench")
	if token != "" {
		request.Header.Set("Authorization", "Bearer "+token)
	}
	response, err := client.Do(request)
	if err != nil {
		return nil, err
	}
	defer response.Body.Close()
	answer, err := io.ReadAll(response.Body)
	if err != nil {
		return nil, err
	}
	if response.StatusCode/100 != 2 {
		return nil, fmt.Errorf("%s %s: %s", method, url, response.Status)
	}
	return answer, nil
}

func run(base, loginFile, sendFile string) error {
	login, err := os.ReadFile(loginFile)
	if err != nil {
		return err
	}
	send, err := os.ReadFile(sendFile)
	if err != nil {
		return err
	}
	client := &http.Client{}
	answer, err := call(client, "POST", base+"/_matrix/client/r0/login", "", login)
	if err != nil {
		return err
	}
	var session struct {
		AccessToken string `json:"access_token"`
	}
	if err := json.Unmarshal(answer, &session); err != nil {
		return err
	}
	room := "/_matrix/client/r0/rooms/%21AbCdEfGhIjKlMnOp:localhost/send/m.room.message/bench_1"
	if _, err := call(client, "PUT", base+room, session.AccessToken, send); err != nil {
		return err
	}
	_, err = call(client, "POST", base+"/_matrix/client/r0/logout", session.AccessToken, []byte("{}"))
	return err
}

func main() {
	if len(os.Args) != 4 {
		fmt.Fprintln(os.Stderr, "usage: go-client BASEURL LOGIN.json SEND.json")
		os.Exit(2)
	}
	if err := run(os.Args[1], os.Args[2], os.Args[3]); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
